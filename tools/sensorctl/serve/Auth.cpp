#include "Auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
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

Auth::Auth(std::string user, PasswordHash hash, std::function<Clock::time_point()> now)
    : m_user(std::move(user)), m_hash(std::move(hash)), m_now(std::move(now)) {}

void Auth::prune(Clock::time_point now) {
    std::erase_if(m_sessions, [&](const Live& s) { return s.expires <= now; });
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        auto& times = it->second.times;
        std::erase_if(times, [&](Clock::time_point t) { return now - t >= kFailureWindow; });
        if (times.empty() && it->second.lockedUntil <= now) {
            it = m_failures.erase(it);
        } else {
            ++it;
        }
    }
}

bool Auth::lockedOut(const std::string& address, Clock::time_point now) const {
    const auto known = m_failures.find(address);
    return known != m_failures.end() && known->second.lockedUntil > now;
}

void Auth::countFailure(const std::string& address, Clock::time_point now) {
    auto known = m_failures.find(address);
    if (known == m_failures.end()) {
        // A flood of addresses must not grow the table without bound: forget the one whose
        // failures are oldest.
        if (m_failures.size() >= kMaxTrackedAddresses) {
            auto oldest = std::min_element(
                m_failures.begin(), m_failures.end(),
                [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
            m_failures.erase(oldest);
        }
        known = m_failures.emplace(address, Failures{}).first;
    }
    Failures& failures = known->second;
    failures.times.push_back(now);
    failures.last = now;
    if (failures.times.size() >= static_cast<std::size_t>(kMaxFailures)) {
        failures.lockedUntil = now + kLockout;
        failures.times.clear();
    }
}

bool Auth::admits(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    prune(now);
    return !lockedOut(address, now);
}

void Auth::failed(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    countFailure(address, m_now());
}

Auth::Login Auth::login(const std::string& address, const std::string& user,
                        const std::string& password, Grant& grant) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    prune(now);
    if (lockedOut(address, now)) return Login::throttled;

    // Both checks always run, so the answer takes as long for a wrong user as for a wrong
    // password.
    const bool userOk = sameSecret(user, m_user);
    const bool passwordOk = m_hash.matches(password);
    if (!userOk || !passwordOk) {
        countFailure(address, now);
        return Login::refused;
    }
    if (m_sessions.size() >= kMaxSessions) m_sessions.erase(m_sessions.begin());
    grant.session = randomToken(32);
    grant.csrf = randomToken(32);
    m_sessions.push_back({grant.session, grant.csrf, now + kSessionLifetime});
    return Login::ok;
}

bool Auth::session(const std::string& id, std::string& csrf) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    bool found = false;
    // Every live session is compared in constant time, so the answer time tells nothing
    // about how much of an id was right.
    for (const Live& live : m_sessions) {
        if (sameSecret(live.id, id) && live.expires > now) {
            csrf = live.csrf;
            found = true;
        }
    }
    return found;
}

void Auth::logout(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_sessions, [&](const Live& s) { return sameSecret(s.id, id); });
}

}  // namespace sensorctl::serve
