#include "Server.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "../Signals.h"
#include "../Text.h"
#include "Api.h"
#include "CameraClock.h"
#include "Discovery.h"
#include "Picture.h"
#include "Rtsp.h"
#include "Services.h"
#include "Transport.h"
#include "sim/PlatformSim.h"

namespace sensorctl::serve {

namespace {

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string user = "admin";
    std::string passwordFile;
    std::string tlsCert;
    std::string tlsKey;
    bool rtsp = true;
    std::string rtspHost = "127.0.0.1";
    int rtspPort = kDefaultRtspPort;
    bool discovery = false;  // --discovery
};

bool parseListen(const std::string& text, std::string& outHost, int& outPort) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    if (!parseInt(text.substr(colon + 1), port) || port < 0 || port > 65535) return false;
    outHost = host;
    outPort = port;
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
            ok = value(text) && parseListen(text, out.host, out.port);
            if (!ok) printError("serve: --listen takes HOST:PORT, e.g. 127.0.0.1:8080");
        } else if (arg == "--rtsp-listen") {
            std::string text;
            ok = value(text);
            out.rtsp = text != "off";
            if (ok && out.rtsp) ok = parseListen(text, out.rtspHost, out.rtspPort);
            if (!ok) printError("serve: --rtsp-listen takes HOST:PORT or off, e.g. 127.0.0.1:8554");
        } else if (arg == "--user") {
            ok = value(out.user) && !out.user.empty();
        } else if (arg == "--password-file") {
            ok = value(out.passwordFile);
        } else if (arg == "--tls-cert") {
            ok = value(out.tlsCert);
        } else if (arg == "--tls-key") {
            ok = value(out.tlsKey);
        } else if (arg == "--discovery") {
            out.discovery = true;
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

// The whole text of a file; false when it cannot be read.
bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

bool onvifPath(const std::string& path) {
    return onvif::servicePath(path);
}

Reply soapReply(const onvif::Response& answer) {
    Reply reply;
    reply.status = answer.status;
    reply.body = answer.body;
    reply.type = onvif::Response::kContentType;
    reply.challenge = answer.challenge;
    reply.stale = answer.stale;
    return reply;
}

// The transport's verdict on the request's HTTP digest.
onvif::HttpDigest digestOf(const httplib::Request& req) {
    const std::string verdict = req.get_header_value(kDigestVerdictHeader);
    if (verdict == kDigestOk) return onvif::HttpDigest::ok;
    if (verdict == kDigestStale) return onvif::HttpDigest::stale;
    if (verdict == kDigestWrong) return onvif::HttpDigest::wrong;
    return onvif::HttpDigest::none;
}

// The ONVIF services on their three paths (POST), with HTTP digest for the user; the console
// and its API on every other.
Routes routes(Api& api, onvif::Services& services, DigestUser digest) {
    const auto answer = [&api, &services](const httplib::Request& req) {
        if (req.method != "POST" || !onvifPath(req.path)) return api.handle(req);
        if (!api.hostAccepted(req)) {
            Reply refused = Api::misdirected();
            addSecurityHeaders(refused);
            return refused;
        }
        const onvif::Response answer = services.handle(
            {req.path, req.get_header_value("Host"), req.remote_addr, req.body, digestOf(req)});
        return soapReply(answer);
    };
    const auto limit = [](const std::string& path) {
        return onvifPath(path) ? onvif::Services::kMaxBody : Api::bodyLimit(path);
    };
    const auto tooLarge = [](const std::string& path) {
        if (!onvifPath(path)) return Api::tooLarge(path);
        return soapReply(onvif::Services::tooLarge());
    };
    const auto now = [&api](const httplib::Request& req) {
        return onvifPath(req.path) ? std::nullopt : api.answerNow(req);
    };
    return {answer,
            now,
            limit,
            tooLarge,
            [](const std::string& path) { return path == "/api/login"; },
            std::move(digest)};
}

// Standard output carries exactly one line, "serving on ...": the tool's and the library's
// other output goes to standard error. The descriptor that stands for standard output now.
int keepOutputForTheAnnouncement() {
    std::fflush(stdout);
    const int announce = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return announce;
}

// The first SIGINT or SIGTERM, as it comes; a later one ends the process.
std::future<int> endingSignal() {
    // A shell starts a background job with SIGINT ignored, and an ignored signal is dropped
    // rather than left pending for the signal thread: the default disposition comes back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    auto signal = std::make_shared<std::promise<int>>();
    onEndingSignal([signal](int number) { signal->set_value(number); });
    return signal->get_future();
}

// The certificate and key of --tls-cert and --tls-key (PEM texts), empty without TLS.
struct Tls {
    std::string certificate;
    std::string key;
    ~Tls() { OPENSSL_cleanse(key.data(), key.size()); }
    bool on() const { return !certificate.empty(); }
};

bool readTls(const ServeOptions& serve, Tls& tls) {
    if (serve.tlsCert.empty()) return true;
    if (readFile(serve.tlsCert, tls.certificate) && readFile(serve.tlsKey, tls.key)) return true;
    printError("serve: cannot read the TLS certificate " + serve.tlsCert + " or key " +
               serve.tlsKey);
    return false;
}

// The console's failed-login brake, for the ONVIF tokens and the RTSP digests.
onvif::LoginLimit brake(Auth& auth) {
    return {[&auth](const std::string& peer) { return auth.admits(peer); },
            [&auth](const std::string& peer, bool good) {
                if (!good) auth.failed(peer);
            }};
}

// What the device service tells and does: digest logins, discovery, the one user, and the
// camera's clock, reboot and factory reset.
onvif::DeviceInfo deviceInfo(const ServeOptions& serve, CameraClock& clock, Api& api) {
    onvif::DeviceInfo device;
    device.httpDigest = true;
    device.discovery = serve.discovery;
    device.user = serve.user;
    device.actions = {[&clock] { return clock.now(); },
                      [&clock](onvif::DeviceActions::Time at) { return clock.set(at); },
                      [&api] { return api.reboot(); }, [&api] { return api.factoryReset(); }};
    return device;
}

// The media: the snapshot and the RTSP stream.
onvif::MediaPaths mediaPaths(Api& api, const RtspServer& rtsp) {
    return {[&api] { return api.snapshotPath(); },
            [&rtsp](const std::string& host) { return rtsp.describe(host); }};
}

// The RTSP stream of the session's picture, unless --rtsp-listen off; false when it cannot
// listen (said on standard error).
bool serveRtsp(const ServeOptions& serve, Session& session, RtspServer& rtsp) {
    if (!serve.rtsp) return true;
#ifdef SENSORCTL_PICTURE
    JpegFrames frames = rtspFrames(session);
#else
    (void)session;
    JpegFrames frames;
#endif
    std::string why;
    if (!rtsp.start(std::move(frames), serve.rtspHost, serve.rtspPort, why)) {
        printError("serve: cannot serve RTSP on " + serve.rtspHost + ":" +
                   std::to_string(serve.rtspPort) + ": " + why + " (--rtsp-listen off: none)");
        return false;
    }
    return true;
}

// The listen address as a URL writes it (an IPv6 address in brackets).
std::string urlHost(const ServeOptions& serve) {
    return serve.host.find(':') != std::string::npos ? "[" + serve.host + "]" : serve.host;
}

// WS-Discovery of the device service on the address it listens on, under an address of its
// own that stays the same across restarts; false when it was asked for and cannot start.
bool startDiscovery(const ServeOptions& serve, const Tls& tls, int port,
                    const onvif::MediaPaths& media, std::optional<Discovery>& discovery) {
    const std::string xaddr = std::string(tls.on() ? "https" : "http") + "://" + urlHost(serve) +
                              ":" + std::to_string(port) + onvif::kDevicePath;
    discovery.emplace(
        onvif::DiscoveryMessages{onvif::stableEndpoint(xaddr), xaddr, onvif::deviceScopes(media)});
    std::string why;
    if (serve.discovery && !discovery->start(serve.host, why)) {
        printError("serve: " + why);
        return false;
    }
    return true;
}

// Binds the listener, starts discovery, and serves on it, the event watch running; false when
// it could not (said on standard error).
bool listenAndServe(const ServeOptions& serve, const Tls& tls, Transport& transport, Api& api,
                    Events& events, Session& session, const onvif::MediaPaths& media,
                    std::optional<Discovery>& discovery) {
    std::string why;
    if (!transport.listen(serve.host, serve.port, why)) {
        printError("serve: cannot listen on " + serve.host + ":" + std::to_string(serve.port) +
                   ": " + why);
        return false;
    }
    // On loopback, only requests that name this listener (no DNS rebinding).
    if (loopbackAddress(serve.host)) api.acceptOnlyLoopbackHosts(transport.port());
    if (!startDiscovery(serve, tls, transport.port(), media, discovery)) return false;
    events.start(session, api.names());
    if (!transport.start(tls.certificate, tls.key, why)) {
        printError("serve: " + why);
        return false;
    }
    return true;
}

// "serving on URL", the one line of standard output; the descriptor is closed.
void announce(int output, const ServeOptions& serve, const Tls& tls, int port) {
    const std::string line = std::string("serving on ") + (tls.on() ? "https" : "http") + "://" +
                             urlHost(serve) + ":" + std::to_string(port) + "/\n";
    if (write(output, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        printError("serve: cannot write to standard output");
    }
    close(output);
}

void shutDown(int signal, std::optional<Discovery>& discovery, Api& api, RtspServer& rtsp,
              Transport& transport, Events& events, Session& session) {
    std::fprintf(stderr, "sensorctl: %s, stopping\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    // The simulated waits end now: the requests being handled do not wait out a switch in
    // half-second steps, and ending the channel does not sit out the scheduler pass's
    // one-second wait (uinit joins the pass under way).
    platform_sim::setSleepScale(0);
    if (discovery) discovery->stop();
    // The picture streams end at their next part; the requests being handled finish (what
    // they saved is on flash when they answered), then the RTSP stream (which those requests
    // describe), the event streams and the connections end, then the channel.
    api.stopStreams();
    transport.stop();
    rtsp.stop();
    events.stop();
    session.close();
}

}  // namespace

const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"--listen", "HOST:PORT", "where to serve (default 127.0.0.1:8080; port 0: a free one)"},
        {"--user", "NAME", "the one user who may log in (default admin)"},
        {"--password-file", "FILE", "first line of FILE (else SENSORCTL_PASSWORD, else generated)"},
        {"--tls-cert", "FILE", "with --tls-key: serve HTTPS with this PEM certificate"},
        {"--tls-key", "FILE", "the PEM private key of --tls-cert"},
        {"--rtsp-listen", "HOST:PORT",
         "where to serve the RTSP stream (default 127.0.0.1:8554; off: none)"},
        {"--discovery", "", "answer WS-Discovery probes on the listen address's network"},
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
    // memory only; the tokens' created times are checked against the camera's clock.
    CameraClock clock;
    onvif::UsernameTokenCheck tokens(serve.user, password, [&clock] { return clock.now(); });
    DigestUser digest{"sensorctl", serve.user, password, onvifPath};
    const int output = keepOutputForTheAnnouncement();
    std::future<int> signal = endingSignal();

    Session session;
    Tls tls;
    if (!session.open(options) || !readTls(serve, tls)) return 2;
    // So is the RTSP server's digest check (made after the session, which its frames read, so
    // that it ends first).
    RtspServer rtsp(serve.user, password, brake(auth));
    if (!generated) OPENSSL_cleanse(password.data(), password.size());
    Events events;
    Api api(session, auth, events, tls.on());
    const onvif::MediaPaths media = mediaPaths(api, rtsp);
    onvif::Services services(session.controller(), tokens, brake(auth),
                             deviceInfo(serve, clock, api), media, &api.changes());
    Transport transport(routes(api, services, std::move(digest)), events);
    std::optional<Discovery> discovery;
    // The stream first: discovery announces the scopes, which claim it when it is served.
    if (!serveRtsp(serve, session, rtsp) ||
        !listenAndServe(serve, tls, transport, api, events, session, media, discovery)) {
        return 2;
    }
    OPENSSL_cleanse(tls.key.data(), tls.key.size());
    if (generated) {
        std::fprintf(stderr,
                     "sensorctl: password for %s: %s (generated, shown only now; set "
                     "SENSORCTL_PASSWORD or --password-file to choose one)\n",
                     serve.user.c_str(), password.c_str());
        OPENSSL_cleanse(password.data(), password.size());
    }
    announce(output, serve, tls, transport.port());
    if (rtsp.serving()) {
        std::fprintf(stderr, "sensorctl: RTSP stream on %s\n",
                     rtsp.describe(serve.rtspHost).uri.c_str());
    }
    shutDown(signal.get(), discovery, api, rtsp, transport, events, session);
    return 0;
}

}  // namespace sensorctl::serve
