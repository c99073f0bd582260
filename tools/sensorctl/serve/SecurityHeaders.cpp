// The security headers, and the transport's hold on libmicrohttpd's own refusals.
//
// libmicrohttpd answers what it cannot parse itself (a bad request line or header line, a
// request line or header section beyond the connection's memory: 400, 414, 431, 505 and the
// like) and offers no hook to shape those answers. It queues them through its public
// MHD_queue_response, called through its procedure linkage table, so the definition below, in
// the program, takes that function's place for the library's own calls as for ours: every
// refusal leaves with the security headers, then goes on to the library's function.
#include "SecurityHeaders.h"

#include <dlfcn.h>
#include <microhttpd.h>

namespace sensorctl::serve {

const std::array<HeaderField, 4> kSecurityHeaders = {{
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
     "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
     "form-action 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
}};

}  // namespace sensorctl::serve

extern "C" MHD_Result MHD_queue_response(MHD_Connection* connection, unsigned int status,
                                         MHD_Response* response) {
    using Queue = MHD_Result (*)(MHD_Connection*, unsigned int, MHD_Response*);
    static const auto next = reinterpret_cast<Queue>(dlsym(RTLD_NEXT, "MHD_queue_response"));
    if (next == nullptr) return MHD_NO;
    if (response != nullptr && status >= MHD_HTTP_BAD_REQUEST &&
        MHD_get_response_header(response, "X-Content-Type-Options") == nullptr) {
        for (const auto& [name, value] : sensorctl::serve::kSecurityHeaders) {
            MHD_add_response_header(response, name, value);
        }
    }
    return next(connection, status, response);
}
