#include "Server.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "../Signals.h"
#include "../Text.h"
#include "Api.h"
#include "Services.h"

namespace sensorctl::serve {

namespace {

constexpr int kWorkers = 48;    // connections served at once (a kept-alive one holds a worker)
constexpr int kMaxStreams = 8;  // event streams at once
constexpr int kKeepAliveSeconds = 2;
constexpr int kKeepAliveRequests = 1000;
constexpr int kHeartbeatSeconds = 15;

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string user = "admin";
    std::string passwordFile;
    std::string tlsCert;
    std::string tlsKey;
};

bool parseListen(const std::string& text, ServeOptions& out) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    if (!parseInt(text.substr(colon + 1), port) || port < 0 || port > 65535) return false;
    out.host = host;
    out.port = port;
    return true;
}

bool parseServeArguments(const std::vector<std::string>& args, ServeOptions& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                printError("serve: " + arg + " needs a value");
                return false;
            }
            into = args[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--listen") {
            std::string text;
            ok = value(text) && parseListen(text, out);
            if (!ok) printError("serve: --listen takes HOST:PORT, e.g. 127.0.0.1:8080");
        } else if (arg == "--user") {
            ok = value(out.user) && !out.user.empty();
        } else if (arg == "--password-file") {
            ok = value(out.passwordFile);
        } else if (arg == "--tls-cert") {
            ok = value(out.tlsCert);
        } else if (arg == "--tls-key") {
            ok = value(out.tlsKey);
        } else {
            printError("serve: unknown argument: " + arg + " (see --help)");
            ok = false;
        }
        if (!ok) return false;
    }
    if (out.tlsCert.empty() != out.tlsKey.empty()) {
        printError("serve: TLS needs both --tls-cert FILE and --tls-key FILE");
        return false;
    }
    return true;
}

// The password: from --password-file (its first line), SENSORCTL_PASSWORD, or generated.
bool readPassword(const ServeOptions& options, std::string& password, bool& generated) {
    generated = false;
    if (!options.passwordFile.empty()) {
        std::ifstream in(options.passwordFile);
        if (!in || !std::getline(in, password)) {
            printError("serve: cannot read the password file " + options.passwordFile);
            return false;
        }
        if (!password.empty() && password.back() == '\r') password.pop_back();
    } else if (char* env = std::getenv("SENSORCTL_PASSWORD"); env != nullptr && *env != '\0') {
        password = env;
        // Gone from the environment (and so from /proc/PID/environ and from the shell
        // commands the controller runs).
        OPENSSL_cleanse(env, std::strlen(env));
        unsetenv("SENSORCTL_PASSWORD");
    } else {
        password = randomToken(12);
        generated = true;
    }
    if (password.empty()) {
        printError("serve: the password is empty");
        return false;
    }
    return true;
}

void sendReply(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.events) res.set_content(reply.body, reply.type);
}

// Streams the events after the last one the client saw (Last-Event-ID) or, for a new
// client, those from now on.
void streamEvents(Events& events, std::atomic<int>& streams, const httplib::Request& req,
                  httplib::Response& res) {
    if (streams.fetch_add(1) >= kMaxStreams) {
        streams.fetch_sub(1);
        res.headers.clear();
        sendReply(errorReply(503, "too many event streams; close one"), res);
        return;
    }
    std::uint64_t after = events.lastId();
    const std::string last = req.get_header_value("Last-Event-ID");
    int lastId = 0;
    if (parseInt(last, lastId) && lastId >= 0 && static_cast<std::uint64_t>(lastId) <= after) {
        after = static_cast<std::uint64_t>(lastId);
    }
    auto quiet = std::chrono::steady_clock::now();
    res.set_chunked_content_provider(
        "text/event-stream",
        [&events, after, quiet](std::size_t, httplib::DataSink& sink) mutable {
            const auto batch = events.wait(after, 500);
            if (events.stopped()) {
                sink.done();
                return true;
            }
            std::string text;
            for (const Event& event : batch) {
                text += "id: " + std::to_string(event.id) + "\nevent: " + event.type +
                        "\ndata: " + event.data + "\n\n";
                after = event.id;
            }
            const auto now = std::chrono::steady_clock::now();
            if (text.empty() && now - quiet > std::chrono::seconds(kHeartbeatSeconds)) {
                text = ": still here\n\n";
            }
            if (text.empty()) return true;
            quiet = now;
            return sink.write(text.data(), text.size());
        },
        [&streams](bool) { streams.fetch_sub(1); });
}

}  // namespace

const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"--listen", "HOST:PORT", "where to serve (default 127.0.0.1:8080; port 0: a free one)"},
        {"--user", "NAME", "the one user who may log in (default admin)"},
        {"--password-file", "FILE", "first line of FILE (else SENSORCTL_PASSWORD, else generated)"},
        {"--tls-cert", "FILE", "with --tls-key: serve HTTPS with this PEM certificate"},
        {"--tls-key", "FILE", "the PEM private key of --tls-cert"},
    };
    return table;
}

int run(const Options& options, const std::vector<std::string>& args) {
    ServeOptions serve;
    if (!parseServeArguments(args, serve)) return 2;
    std::string password;
    bool generated = false;
    if (!readPassword(serve, password, generated)) return 2;
    Auth auth(serve.user, PasswordHash(password));
    // The ONVIF services' digest is made of the password itself, so their check keeps it, in
    // memory only.
    onvif::UsernameTokenCheck tokens(serve.user, password);
    if (!generated) OPENSSL_cleanse(password.data(), password.size());

    // Standard output carries exactly one line, "serving on ...": the tool's and the library's
    // other output goes to standard error.
    std::fflush(stdout);
    const int announce = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    // A shell starts a background job with SIGINT ignored, and an ignored signal is dropped
    // rather than left pending for the signal thread: the default disposition comes back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::promise<int> stopSignal;
    onEndingSignal([&stopSignal](int signal) { stopSignal.set_value(signal); });

    Session session;
    if (!session.open(options)) return 2;

    const bool tls = !serve.tlsCert.empty();
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        server = std::make_unique<httplib::SSLServer>(serve.tlsCert.c_str(), serve.tlsKey.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        printError("serve: cannot use the TLS certificate " + serve.tlsCert + " and key " +
                   serve.tlsKey);
        return 2;
    }
    Events events;
    Api api(session, auth, events, tls);
    std::atomic<int> streams{0};

    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server->set_payload_max_length(Api::kMaxSettingsBody);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    // A busy client keeps its connection (the library's default closes it every 5 requests).
    server->set_keep_alive_max_count(kKeepAliveRequests);
    // Small answers go out at once instead of waiting for the peer's delayed acknowledgement.
    server->set_tcp_nodelay(true);
    server->set_read_timeout(10);
    // The ONVIF services, under the console's user, password and failed-login limit.
    onvif::Services services(session.controller(), tokens,
                             {[&auth](const std::string& peer) { return auth.admits(peer); },
                              [&auth](const std::string& peer, bool good) {
                                  if (!good) auth.failed(peer);
                              }},
                             {}, &api.changes());
    const auto soap = [&services, &api](const httplib::Request& req, httplib::Response& res) {
        if (!api.hostAccepted(req)) {
            sendReply(Api::misdirected(), res);
            return;
        }
        const onvif::Response answer =
            services.handle({req.path, req.get_header_value("Host"), req.remote_addr, req.body});
        res.status = answer.status;
        res.set_content(answer.body, onvif::Response::kContentType);
    };
    for (const char* path : {onvif::kDevicePath, onvif::kMediaPath, onvif::kImagingPath}) {
        server->Post(path, soap);
    }
    const auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        const Reply reply = api.handle(req);
        sendReply(reply, res);
        if (reply.events && reply.status == 200) streamEvents(events, streams, req, res);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    // Refusals of the transport itself (413 for a body over the limit, 400 for a request that
    // does not parse) carry the same JSON error as the API's.
    server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* message = res.status == 413 ? "the request body is larger than 64 KiB"
                                                : "the request was refused";
        res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
    });

    int port = serve.port;
    if (port == 0) {
        port = server->bind_to_any_port(serve.host);
    } else if (!server->bind_to_port(serve.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        printError("serve: cannot listen on " + serve.host + ":" + std::to_string(serve.port));
        return 2;
    }
    // On loopback, only requests that name this listener (no DNS rebinding).
    if (loopbackAddress(serve.host)) api.acceptOnlyLoopbackHosts(port);
    events.start(session, api.names());
    if (generated) {
        std::fprintf(stderr,
                     "sensorctl: password for %s: %s (generated, shown only now; set "
                     "SENSORCTL_PASSWORD or --password-file to choose one)\n",
                     serve.user.c_str(), password.c_str());
        OPENSSL_cleanse(password.data(), password.size());
    }
    const std::string host =
        serve.host.find(':') != std::string::npos ? "[" + serve.host + "]" : serve.host;
    const std::string line = std::string("serving on ") + (tls ? "https" : "http") + "://" + host +
                             ":" + std::to_string(port) + "/\n";
    if (write(announce, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        printError("serve: cannot write to standard output");
    }
    close(announce);

    std::thread listener([&] { server->listen_after_bind(); });
    const int signal = stopSignal.get_future().get();
    std::fprintf(stderr, "sensorctl: %s, stopping\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    // The event streams end first: the server's workers finish only when they do.
    events.stop();
    server->stop();
    listener.join();
    session.close();
    return 0;
}

}  // namespace sensorctl::serve
