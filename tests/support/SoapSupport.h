// A SOAP 1.2 envelope as an ONVIF client signs it: a WS-Security UsernameToken for "admin" with
// the password digest of a nonce and the current time, around one operation element.
#pragma once
#include <string>

namespace sensor_test {

std::string signedEnvelope(const std::string& password, const std::string& nonce,
                           const std::string& operation);

}  // namespace sensor_test
