// The headers every refusal and every answer of the console carries: a content policy, no
// sniffing, no framing, no referrer.
#pragma once
#include <array>

namespace sensorctl::serve {

struct HeaderField {
    const char* name;
    const char* value;
};

extern const std::array<HeaderField, 4> kSecurityHeaders;

}  // namespace sensorctl::serve
