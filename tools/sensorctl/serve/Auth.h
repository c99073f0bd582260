// Who may use the console: one user with a password kept only as a salted hash, login sessions
// with their CSRF tokens, and the brake on repeated failed logins.
#pragma once
#include <chrono>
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

class Auth {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSessionLifetime{8 * 3600};
    static constexpr int kMaxFailures = 5;  // within kFailureWindow
    static constexpr std::chrono::seconds kFailureWindow{60};
    static constexpr std::chrono::seconds kLockout{60};
    static constexpr std::size_t kMaxSessions = 16;
    static constexpr std::size_t kMaxTrackedAddresses = 256;

    Auth(std::string user, PasswordHash hash, std::function<Clock::time_point()> now = Clock::now);

    enum class Login { ok, refused, throttled };
    struct Grant {
        std::string session;
        std::string csrf;
    };
    // `address` is the peer; five failures from it within a minute lock it out for a minute.
    Login login(const std::string& address, const std::string& user, const std::string& password,
                Grant& grant);
    // The same brake for logins checked elsewhere (the ONVIF services' tokens): whether the
    // address may try now, and a failed try of it.
    bool admits(const std::string& address);
    void failed(const std::string& address);
    // The CSRF token of a live session; false for an unknown or expired one.
    bool session(const std::string& id, std::string& csrf);
    void logout(const std::string& id);

  private:
    struct Live {
        std::string id;
        std::string csrf;
        Clock::time_point expires;
    };
    struct Failures {
        std::vector<Clock::time_point> times;  // within the last kFailureWindow
        Clock::time_point last{};              // the latest failure
        Clock::time_point lockedUntil{};
    };
    void prune(Clock::time_point now);
    bool lockedOut(const std::string& address, Clock::time_point now) const;  // under m_mutex
    void countFailure(const std::string& address, Clock::time_point now);     // under m_mutex

    std::string m_user;
    PasswordHash m_hash;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::vector<Live> m_sessions;
    std::map<std::string, Failures> m_failures;
};

// Constant-time equality of two texts (the length is not secret).
bool sameSecret(const std::string& a, const std::string& b);

}  // namespace sensorctl::serve
