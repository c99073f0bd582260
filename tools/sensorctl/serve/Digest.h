// HTTP digest authentication (RFC 7616) by libmicrohttpd: the challenge offers SHA-256 and MD5,
// the nonces are libmicrohttpd's (made of a random secret and the time, their counts tracked so
// a replayed one is refused).
#pragma once
#include <array>
#include <functional>
#include <mutex>
#include <string>

struct MHD_Connection;
struct MHD_Response;

namespace sensorctl::serve {

// Who may authenticate by digest, on which paths.
struct DigestUser {
    std::string realm = "sensorctl";
    std::string user;
    std::string password;
    std::function<bool(const std::string& path)> applies;
};

// What the transport found in a request's Authorization header: passed to the routes in the
// request header of this name, which the transport sets alone (a client's own is dropped).
inline constexpr const char* kDigestVerdictHeader = "X-Sensorctl-Digest";
inline constexpr const char* kDigestOk = "ok";
inline constexpr const char* kDigestStale = "stale";  // a right answer to an old or used nonce
inline constexpr const char* kDigestWrong = "wrong";

class HttpDigest {
  public:
    static constexpr unsigned kNonceSeconds = 300;
    static constexpr unsigned kNonces = 4096;  // nonces whose counts are tracked at once

    explicit HttpDigest(DigestUser user);
    bool configured() const { return static_cast<bool>(m_user.applies); }
    bool applies(const std::string& path) const { return configured() && m_user.applies(path); }
    // The daemon's secret for its nonces.
    const std::array<unsigned char, 32>& secret() const { return m_secret; }
    // The verdict on a request's "Authorization: Digest ..." header; "" when it has none.
    std::string verdict(MHD_Connection* connection) const;
    // Queues the response as a 401 with a challenge for each algorithm.
    void challenge(MHD_Connection* connection, MHD_Response* response, bool stale) const;

  private:
    DigestUser m_user;
    std::array<unsigned char, 32> m_secret{};
    // The library keeps its nonces and their counts in one table for the whole server, but
    // with a thread pool each socket thread's calls take a lock of their own: every check and
    // challenge (from the socket threads and the lanes) goes through this one lock.
    mutable std::mutex m_nonces;
};

}  // namespace sensorctl::serve
