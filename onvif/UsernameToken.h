// WS-Security UsernameToken with PasswordDigest: Base64(SHA-1(nonce + created + password)),
// the created time within five minutes of the camera's clock, each nonce accepted once.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace onvif {

// What a request's Security header carries.
struct UsernameToken {
    bool present = false;
    std::string user;
    std::string passwordType;  // the Type attribute of Password
    std::string password;      // Base64 digest
    std::string nonce;         // Base64
    std::string created;       // xs:dateTime
};

// `busy`: a good token that the replay cache has no room for now (load to shed, no failed login).
enum class TokenResult { ok, missing, malformed, refused, replayed, stale, busy };

class UsernameTokenCheck {
  public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::minutes kWindow{5};
    // Nonces of the last ten minutes (created up to five minutes either side of now): room for
    // a client at over 400 requests per second.
    static constexpr std::size_t kMaxNonces = std::size_t{1} << 18;

    // The password is needed in clear: the digest is made of it.
    UsernameTokenCheck(std::string user, std::string password,
                       std::function<Clock::time_point()> now = Clock::now);

    // Checks the token; a nonce is remembered only once the digest matched, so only a client
    // that knows the password can fill the cache.
    TokenResult check(const UsernameToken& token);

  private:
    std::string m_user;
    std::string m_password;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    // The seen nonces, each as a salted 64-bit hash, and the same grouped by the second of
    // their created time (to forget them once that time can no longer pass).
    std::uint64_t nonceHash(const std::string& nonce) const;
    std::size_t m_salt;
    std::unordered_set<std::uint64_t> m_nonces;
    std::map<long long, std::vector<std::uint64_t>> m_bySecond;
};

// "2026-12-23T17:40:00Z", with optional fractions of a second and "+hh:mm" / "-hh:mm" in place
// of Z; false for any other text.
bool parseDateTime(const std::string& text, UsernameTokenCheck::Clock::time_point& at);
// Base64 decoding (RFC 4648, padding required); false for other texts.
bool decodeBase64(const std::string& text, std::string& bytes);
std::string encodeBase64(const std::string& bytes);
// Base64(SHA-1(nonce + created + password)), nonce as bytes.
std::string passwordDigest(const std::string& nonce, const std::string& created,
                           const std::string& password);

}  // namespace onvif
