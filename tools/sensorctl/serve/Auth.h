// Who may use the console: one user with a password kept only as a salted hash, login sessions
// with their CSRF tokens, and the brake on guessing: a delay that grows with the failures of an
// address, of the user and of a browser's device cookie, and a ceiling on password checks per
// second for the whole server. The brake never holds back a browser that logged in before (its
// device cookie), and forgets an address a minute after its last failure.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sensorctl::serve {

// Hex text of `bytes` bytes from the operating system's CSPRNG (OpenSSL RAND_bytes).
std::string randomToken(std::size_t bytes);

// PBKDF2-HMAC-SHA256 of the password with a random salt; the password itself is not kept.
class PasswordHash {
  public:
    static constexpr int kIterations = 100000;
    PasswordHash(const std::string& password, int iterations = kIterations);
    // Constant-time comparison of the derived keys.
    bool matches(const std::string& password) const;

  private:
    std::vector<unsigned char> derive(const std::string& password) const;
    std::vector<unsigned char> m_salt;
    std::vector<unsigned char> m_key;
    int m_iterations;
};

// At most `perSecond` password checks per second; a waiting check of a higher class goes first
// and each class has a bounded queue (a full queue answers "busy" at once).
class CheckCeiling {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kClasses = 3;
    // Waiting checks per class: fewer in all than the login lane has threads, so the lane
    // always has one free for the next login.
    static constexpr std::size_t kQueue = 8;
    static constexpr int kBurst = 3;  // checks allowed at once after a quiet time
    explicit CheckCeiling(int perSecond);
    // Waits for this check's turn (class 0 first); false when its class's queue is full.
    bool enter(int klass);

  private:
    bool firstWaiting(int klass) const;  // under m_mutex
    Clock::duration m_interval;
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::size_t m_waiting[kClasses] = {};
    Clock::time_point m_next{};  // when the next check may start
};

class Auth {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSessionLifetime{8 * 3600};
    static constexpr std::chrono::seconds kDeviceLifetime{30 * 24 * 3600};
    static constexpr std::size_t kMaxSessions = 16;
    // The brake: so many failures are free, each further one doubles the wait before the next
    // try (from 2 s up to kMaxDelay); failures are forgotten kForget after the last one.
    static constexpr int kFreeFailures = 4;
    static constexpr std::chrono::seconds kMaxDelay{30};
    static constexpr std::chrono::seconds kForget{60};
    static constexpr std::size_t kMaxTracked = 1024;  // addresses, users and devices
    static constexpr int kChecksPerSecond = 16;

    Auth(std::string user, PasswordHash hash, std::function<Clock::time_point()> now = Clock::now,
         int checksPerSecond = kChecksPerSecond);

    enum class Login { ok, refused, throttled, busy };
    struct Attempt {
        std::string address;  // the peer
        std::string user;
        std::string password;
        std::string device;  // the device cookie the browser sent, or ""
    };
    struct Grant {
        std::string session;
        std::string csrf;
        std::string device;  // the device cookie for this browser
    };
    // `retryAfter`: for throttled and busy, when to try again.
    Login login(const Attempt& attempt, Grant& grant, std::chrono::seconds& retryAfter);
    // The same brake for logins checked elsewhere (the ONVIF services' tokens): whether the
    // address may try now, and a failed try of it.
    bool admits(const std::string& address);
    void failed(const std::string& address);
    // The CSRF token of a live session; false for an unknown or expired one.
    bool session(const std::string& id, std::string& csrf);
    // Whether `id` was a session that a newer login ended (at most kMaxSessions are live).
    bool ended(const std::string& id);
    void logout(const std::string& id);
    // The one user who may log in (a live session is always this user's).
    const std::string& user() const { return m_user; }

  private:
    struct Live {
        std::string id;
        std::string csrf;
        Clock::time_point expires;
        Clock::time_point used;
    };
    struct Failures {
        int count = 0;
        Clock::time_point last{};
    };
    // Under m_mutex: forgetting what is old; the wait still due for one brake key; the wait
    // of an address (with the user's when the address failed); counting a failure.
    void prune(Clock::time_point now);
    Clock::duration wait(const std::string& key, Clock::time_point now) const;
    bool failing(const std::string& address) const;
    Clock::duration addressWait(const std::string& address, const std::string& user,
                                Clock::time_point now) const;
    void countFailure(const std::string& key, Clock::time_point now);
    void openSession(Grant& grant, Clock::time_point now);
    // The device cookie's id when it is one this process gave to this user, else "".
    std::string deviceId(const std::string& cookie) const;
    std::string deviceMac(const std::string& id) const;

    std::string m_user;
    PasswordHash m_hash;
    std::function<Clock::time_point()> m_now;
    std::string m_deviceKey;  // signs the device cookies of this process
    CheckCeiling m_ceiling;
    std::mutex m_mutex;
    std::vector<Live> m_sessions;
    std::vector<std::string> m_ended;                  // the latest sessions a newer login ended
    std::map<std::string, Failures> m_failures;        // "a:" address, "u:" user, "d:" device
    std::map<std::string, Clock::time_point> m_known;  // addresses that logged in
};

// Constant-time equality of two texts (the length is not secret).
bool sameSecret(const std::string& a, const std::string& b);

}  // namespace sensorctl::serve
