#include "Digest.h"

#include <microhttpd.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace sensorctl::serve {

namespace {

constexpr const char* kOpaque = "sensorctl";

// The algorithm the client's answer names; MD5 when it names none (RFC 7616 3.3).
MHD_DigestAuthAlgorithm algorithmOf(const char* authorization) {
    const std::string text = authorization;
    const size_t at = text.find("algorithm=");
    if (at == std::string::npos) return MHD_DIGEST_ALG_MD5;
    std::string name = text.substr(at + 10, text.find(',', at) - at - 10);
    if (!name.empty() && name.front() == '"') name = name.substr(1, name.find('"', 1) - 1);
    return strcasecmp(name.c_str(), "SHA-256") == 0 ? MHD_DIGEST_ALG_SHA256 : MHD_DIGEST_ALG_MD5;
}

}  // namespace

HttpDigest::HttpDigest(DigestUser user) : m_user(std::move(user)) {
    if (RAND_bytes(m_secret.data(), static_cast<int>(m_secret.size())) != 1) {
        throw std::runtime_error("no random bytes for the digest nonces");
    }
}

std::string HttpDigest::verdict(MHD_Connection* connection) const {
    const char* authorization =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    if (authorization == nullptr || strncasecmp(authorization, "Digest ", 7) != 0) return "";
    const std::unique_ptr<char, decltype(&std::free)> user(MHD_digest_auth_get_username(connection),
                                                           &std::free);
    if (user == nullptr) return kDigestWrong;
    const std::lock_guard<std::mutex> lock(m_nonces);
    const int result =
        MHD_digest_auth_check2(connection, m_user.realm.c_str(), m_user.user.c_str(),
                               m_user.password.c_str(), kNonceSeconds, algorithmOf(authorization));
    if (result == MHD_YES) return kDigestOk;
    return result == MHD_INVALID_NONCE ? kDigestStale : kDigestWrong;
}

void HttpDigest::challenge(MHD_Connection* connection, MHD_Response* response, bool stale) const {
    // One call per algorithm, SHA-256 first as RFC 7616 asks: each adds its challenge to the
    // response; the first queues it (the second finds it queued and only adds its header).
    const std::lock_guard<std::mutex> lock(m_nonces);
    MHD_queue_auth_fail_response2(connection, m_user.realm.c_str(), kOpaque, response,
                                  stale ? MHD_YES : MHD_NO, MHD_DIGEST_ALG_SHA256);
    MHD_queue_auth_fail_response2(connection, m_user.realm.c_str(), kOpaque, response,
                                  stale ? MHD_YES : MHD_NO, MHD_DIGEST_ALG_MD5);
}

}  // namespace sensorctl::serve
