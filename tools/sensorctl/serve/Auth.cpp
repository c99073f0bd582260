#include "Auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace sensorctl::serve {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;

std::string hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

void randomBytes(unsigned char* data, std::size_t size) {
    if (RAND_bytes(data, static_cast<int>(size)) != 1) {
        throw std::runtime_error("the random number generator failed");
    }
}

}  // namespace

std::string randomToken(std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    randomBytes(data.data(), data.size());
    std::string text = hex(data.data(), data.size());
    OPENSSL_cleanse(data.data(), data.size());
    return text;
}

bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

PasswordHash::PasswordHash(const std::string& password, int iterations)
    : m_salt(kSaltBytes), m_iterations(iterations) {
    randomBytes(m_salt.data(), m_salt.size());
    m_key = derive(password);
}

std::vector<unsigned char> PasswordHash::derive(const std::string& password) const {
    std::vector<unsigned char> key(kKeyBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), m_salt.data(),
                          static_cast<int>(m_salt.size()), m_iterations, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return key;
}

bool PasswordHash::matches(const std::string& password) const {
    std::vector<unsigned char> key = derive(password);
    const bool same = CRYPTO_memcmp(key.data(), m_key.data(), key.size()) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    return same;
}

CheckCeiling::CheckCeiling(int perSecond) : m_interval(std::chrono::seconds(1) / perSecond) {}

bool CheckCeiling::firstWaiting(int klass) const {
    for (int k = 0; k < klass; ++k) {
        if (m_waiting[k] > 0) return false;
    }
    return true;
}

bool CheckCeiling::enter(int klass) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_waiting[klass] >= kQueue) return false;
    ++m_waiting[klass];
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (firstWaiting(klass) && now >= m_next) {
            // A short burst after a quiet time is allowed, the rate over time is not exceeded.
            m_next = std::max(m_next, now - kBurst * m_interval) + m_interval;
            break;
        }
        if (firstWaiting(klass)) {
            m_turn.wait_until(lock, m_next);
        } else {
            m_turn.wait(lock);
        }
    }
    --m_waiting[klass];
    m_turn.notify_all();
    return true;
}

Auth::Auth(std::string user, PasswordHash hash, std::function<Clock::time_point()> now,
           int checksPerSecond)
    : m_user(std::move(user)),
      m_hash(std::move(hash)),
      m_now(std::move(now)),
      m_deviceKey(randomToken(32)),
      m_ceiling(checksPerSecond) {}

void Auth::prune(Clock::time_point now) {
    std::erase_if(m_sessions, [&](const Live& s) { return s.expires <= now; });
    std::erase_if(m_failures,
                  [&](const auto& entry) { return now - entry.second.last >= kForget; });
    std::erase_if(m_known,
                  [&](const auto& entry) { return now - entry.second >= kSessionLifetime; });
}

Auth::Clock::duration Auth::wait(const std::string& key, Clock::time_point now) const {
    const auto known = m_failures.find(key);
    if (known == m_failures.end() || known->second.count <= kFreeFailures) {
        return Clock::duration::zero();
    }
    const int doublings = std::min(known->second.count - kFreeFailures - 1, 8);
    const Clock::duration delay =
        std::min<Clock::duration>(std::chrono::seconds(2) * (1 << doublings), kMaxDelay);
    return std::max(Clock::duration::zero(), known->second.last + delay - now);
}

bool Auth::failing(const std::string& address) const {
    return m_failures.count("a:" + address) != 0;
}

// A failing address (or one past its free failures) also waits for the user's brake: guesses
// spread over many addresses are slowed like guesses from one.
Auth::Clock::duration Auth::addressWait(const std::string& address, const std::string& user,
                                        Clock::time_point now) const {
    const Clock::duration own = wait("a:" + address, now);
    return failing(address) ? std::max(own, wait("u:" + user, now)) : own;
}

void Auth::countFailure(const std::string& key, Clock::time_point now) {
    auto known = m_failures.find(key);
    if (known == m_failures.end()) {
        // A flood of addresses must not grow the table without bound: forget the one whose
        // last failure is oldest.
        if (m_failures.size() >= kMaxTracked) {
            m_failures.erase(std::min_element(
                m_failures.begin(), m_failures.end(),
                [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
        }
        known = m_failures.emplace(key, Failures{}).first;
    }
    ++known->second.count;
    known->second.last = now;
}

std::string Auth::deviceMac(const std::string& id) const {
    const std::string input = m_user + "\n" + id;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), m_deviceKey.data(), static_cast<int>(m_deviceKey.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &size);
    return hex(mac, size);
}

std::string Auth::deviceId(const std::string& cookie) const {
    const std::size_t dot = cookie.find('.');
    if (dot != 32 || cookie.size() > 128) return "";  // 16 bytes of id in hex, then the MAC
    const std::string id = cookie.substr(0, dot);
    return sameSecret(cookie.substr(dot + 1), deviceMac(id)) ? id : "";
}

void Auth::openSession(Grant& grant, Clock::time_point now) {
    if (m_sessions.size() >= kMaxSessions) {
        // The session used least recently gives way; its next request is told why.
        const auto oldest =
            std::min_element(m_sessions.begin(), m_sessions.end(),
                             [](const Live& a, const Live& b) { return a.used < b.used; });
        m_ended.push_back(oldest->id);
        if (m_ended.size() > kMaxSessions) m_ended.erase(m_ended.begin());
        m_sessions.erase(oldest);
    }
    grant.session = randomToken(32);
    grant.csrf = randomToken(32);
    m_sessions.push_back({grant.session, grant.csrf, now + kSessionLifetime, now});
}

bool Auth::admits(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    prune(now);
    return addressWait(address, m_user, now) == Clock::duration::zero();
}

void Auth::failed(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    countFailure("a:" + address, now);
    countFailure("u:" + m_user, now);
}

Auth::Login Auth::login(const Attempt& attempt, Grant& grant, std::chrono::seconds& retryAfter) {
    const std::string device = deviceId(attempt.device);
    int klass = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = m_now();
        prune(now);
        // A browser with a device cookie answers only for its own failures.
        const Clock::duration delay = !device.empty()
                                          ? wait("d:" + device, now)
                                          : addressWait(attempt.address, attempt.user, now);
        if (delay > Clock::duration::zero()) {
            retryAfter = std::chrono::ceil<std::chrono::seconds>(delay);
            return Login::throttled;
        }
        if (device.empty() && m_known.count(attempt.address) == 0) {
            klass = failing(attempt.address) ? 2 : 1;
        }
    }
    if (!m_ceiling.enter(klass)) {
        retryAfter = std::chrono::seconds(1);
        return Login::busy;
    }
    // The hash is made outside every lock: the checks of other requests do not wait for it.
    // Both checks always run, so the answer takes as long for a wrong user as for a wrong
    // password.
    const bool userOk = sameSecret(attempt.user, m_user);
    const bool passwordOk = m_hash.matches(attempt.password);

    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    if (!userOk || !passwordOk) {
        if (!device.empty()) {
            countFailure("d:" + device, now);
        } else {
            countFailure("a:" + attempt.address, now);
            countFailure("u:" + attempt.user, now);
        }
        return Login::refused;
    }
    if (device.empty() && m_known.size() >= kMaxTracked) {
        m_known.erase(
            std::min_element(m_known.begin(), m_known.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    m_known[attempt.address] = now;
    m_failures.erase("d:" + device);
    openSession(grant, now);
    const std::string id = device.empty() ? randomToken(16) : device;
    grant.device = id + "." + deviceMac(id);
    return Login::ok;
}

bool Auth::session(const std::string& id, std::string& csrf) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    bool found = false;
    // Every live session is compared in constant time, so the answer time tells nothing
    // about how much of an id was right.
    for (Live& live : m_sessions) {
        if (sameSecret(live.id, id) && live.expires > now) {
            csrf = live.csrf;
            live.used = now;
            found = true;
        }
    }
    return found;
}

bool Auth::ended(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_ended.begin(), m_ended.end(),
                       [&](const std::string& e) { return sameSecret(e, id); });
}

void Auth::logout(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_sessions, [&](const Live& s) { return sameSecret(s.id, id); });
}

}  // namespace sensorctl::serve
