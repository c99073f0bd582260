// The console's request handling without a socket: method, target, headers and body as the
// input gives them, with or without a valid session cookie and CSRF token.
//
// Input: one flag byte (bit 0 adds the session cookie, bit 1 the CSRF token), then
// "METHOD TARGET\n", header lines "Name: value\n", an empty line and the body.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Api.h"
#include "FuzzSupport.h"
#include "Session.h"

namespace {

struct Console {
    sensorctl::Session session;
    sensorctl::serve::Auth auth{"admin", sensorctl::serve::PasswordHash("pw", 1)};
    sensorctl::serve::Events events;
    std::unique_ptr<sensorctl::serve::Api> api;
    std::string cookie;
    std::string csrf;

    Console() {
        std::freopen("/dev/null", "w", stdout);  // the tool's and the library's lines
        sensorctl::Options options;
        options.root = fuzz_support::prepareDevice(true);
        options.sleepScale = 0;
        if (!session.open(options)) abort();
        api = std::make_unique<sensorctl::serve::Api>(session, auth, events, false);
        httplib::Request login;
        login.method = "POST";
        login.path = "/api/login";
        login.body = R"({"user": "admin", "password": "pw"})";
        login.remote_addr = "127.0.0.1";
        login.headers.emplace("Content-Type", "application/json");
        const sensorctl::serve::Reply reply = api->handle(login);
        for (const auto& [name, value] : reply.headers) {
            if (name == "Set-Cookie") cookie = value.substr(0, value.find(';'));
        }
        csrf = nlohmann::json::parse(reply.body)["csrf"];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Console console;
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    httplib::Request request;
    request.remote_addr = "127.0.0.1";
    std::size_t at = text.find('\n');
    const std::string line = text.substr(0, at);
    const std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    const std::string target = space == std::string::npos ? "/" : line.substr(space + 1);
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) {
        httplib::detail::parse_query_text(target.substr(question + 1), request.params);
    }
    while (at != std::string::npos) {
        const std::size_t next = text.find('\n', at + 1);
        const std::string header =
            text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        at = next;
        if (header.empty()) break;
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace(header.substr(0, colon), header.substr(colon + 1));
    }
    if (at != std::string::npos) request.body = text.substr(at + 1);
    if ((flags & 1) != 0) request.headers.emplace("Cookie", console.cookie);
    if ((flags & 2) != 0) request.headers.emplace("X-CSRF-Token", console.csrf);
    console.api->handle(request);
    return 0;
}
