// A SOAP 1.2 envelope as an ONVIF client signs it: a WS-Security UsernameToken for "admin" with
// the password digest of a nonce and the current time, around one operation element.
#pragma once
#include <string>

namespace sensor_test {

std::string signedEnvelope(const std::string& password, const std::string& nonce,
                           const std::string& operation);

// An HTTP digest answer (RFC 7616, qop "auth") to one WWW-Authenticate challenge, as the value
// of an Authorization header; the challenge's algorithm names the hash (MD5 when none).
std::string digestAuthorization(const std::string& challenge, const std::string& user,
                                const std::string& password, const std::string& method,
                                const std::string& uri, unsigned count);
// One parameter of a challenge ("" when it has none).
std::string challengeParameter(const std::string& challenge, const std::string& name);

}  // namespace sensor_test
