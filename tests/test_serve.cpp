// sensorctl serve over real HTTP on 127.0.0.1: the announced address, the login and every
// refusal (with the device unchanged afterwards), the JSON API, the event stream, the page;
// and the login rules themselves with a clock the test moves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef SENSORCTL_PICTURE
#include <turbojpeg.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Auth.h"
#include "support/ServeSupport.h"
#include "support/SoapSupport.h"
#include "support/TestSupport.h"
#include "support/ToolSupport.h"

using nlohmann::json;
using namespace std::chrono_literals;
using sensor_test::RawConnection;
using sensor_test::ServerProcess;

#ifndef SENSORCTL_LAUNCHER
#define SENSORCTL_LAUNCHER ""
#endif

namespace {

constexpr const char* kPassword = "correct horse";

struct Answer {  // NOLINT(bugprone-exception-escape): test data, a throw fails the test
    int status = 0;
    json body;
    httplib::Headers headers;
};

// How a request goes out: with the session cookie, with the CSRF token (or another one),
// with another Host header than the client's own "127.0.0.1:PORT".
struct Sending {
    bool session = true;
    bool token = true;
    std::string otherToken;
    std::string host;
};

// A console user: a client, its session cookie and CSRF token.
class Console {
  public:
    explicit Console(int port, int patience = 20) : m_client("127.0.0.1", port) {
        m_client.set_connection_timeout(5);
        m_client.set_read_timeout(patience);
    }

    // A browser's login: with the device cookie of its last login, if any.
    Answer login(const std::string& user, const std::string& password) {
        httplib::Headers headers;
        if (!m_device.empty()) headers.emplace("Cookie", m_device);
        Answer a = answer(m_client.Post("/api/login", headers,
                                        json{{"user", user}, {"password", password}}.dump(),
                                        "application/json"));
        if (a.status == 200) {
            m_csrf = a.body["csrf"];
            for (const auto& [name, value] : a.headers) {
                if (name != "Set-Cookie") continue;
                const std::string cookie = value.substr(0, value.find(';'));
                (cookie.rfind("sensorctl_device=", 0) == 0 ? m_device : m_cookie) = cookie;
            }
        }
        return a;
    }
    Answer login() { return login("admin", kPassword); }

    Answer get(const std::string& path, const Sending& how = {}) {
        return answer(m_client.Get(path, headers(how, false)));
    }
    Answer post(const std::string& path, const std::string& body, const Sending& how = {}) {
        return answer(m_client.Post(path, headers(how, true), body, "application/json"));
    }
    Answer post(const std::string& path, const json& body) { return post(path, body.dump()); }
    Answer put(const std::string& path, const std::string& body, bool withToken = true) {
        httplib::Headers headers{{"Cookie", m_cookie}};
        if (withToken) headers.emplace("X-CSRF-Token", m_csrf);
        return answer(m_client.Put(path, headers, body, "application/json"));
    }
    // The raw text of a GET (a settings document).
    std::string text(const std::string& path) {
        const auto result = m_client.Get(path, httplib::Headers{{"Cookie", m_cookie}});
        return result && result->status == 200 ? result->body : "";
    }

    int value(int key) {
        const Answer a = get("/api/parameters?keys=" + std::to_string(key));
        return a.status == 200 ? a.body["parameters"][0]["value"].get<int>() : INT32_MIN;
    }
    json status() { return get("/api/status").body; }
    const std::string& cookie() const { return m_cookie; }
    const std::string& csrf() const { return m_csrf; }

  private:
    httplib::Headers headers(const Sending& how, bool change) const {
        httplib::Headers headers;
        if (how.session) headers.emplace("Cookie", m_cookie);
        if (change && how.token) {
            headers.emplace("X-CSRF-Token", how.otherToken.empty() ? m_csrf : how.otherToken);
        }
        if (!how.host.empty()) headers.emplace("Host", how.host);
        return headers;
    }
    static Answer answer(const httplib::Result& result) {
        Answer a;
        if (!result) return a;
        a.status = result->status;
        a.headers = result->headers;
        a.body = json::parse(result->body, nullptr, false);
        return a;
    }

    httplib::Client m_client;
    std::string m_csrf;
    std::string m_cookie;
    std::string m_device;
};

// A self-signed certificate for 127.0.0.1 (EC P-256, one day) and its key, as PEM files.
bool writeCertificate(const std::string& certPath, const std::string& keyPath) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    const std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) return false;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {{NID_subject_alt_name, "IP:127.0.0.1"},
                                                      {NID_basic_constraints, "CA:TRUE"}};
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (made == nullptr) return false;
        X509_add_ext(cert.get(), made, -1);
        X509_EXTENSION_free(made);
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
    FILE* certFile = std::fopen(certPath.c_str(), "w");
    FILE* keyFile = std::fopen(keyPath.c_str(), "w");
    const bool written =
        certFile != nullptr && keyFile != nullptr && PEM_write_X509(certFile, cert.get()) == 1 &&
        PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (certFile != nullptr) std::fclose(certFile);
    if (keyFile != nullptr) std::fclose(keyFile);
    return written;
}

class Serve : public ::testing::Test {
  protected:
    Serve()
        : m_root(true),
          m_server(std::make_unique<ServerProcess>(SENSORCTL_LAUNCHER, SENSORCTL_PATH,
                                                   m_root.path(), kPassword)) {}
    void SetUp() override { ASSERT_GT(m_server->port(), 0) << m_server->firstLine(); }
    Console console() { return Console(m_server->port()); }
    Console loggedIn() {
        Console c = console();
        EXPECT_EQ(c.login().status, 200);
        return c;
    }
    void restart() {
        m_server.reset();
        m_server = std::make_unique<ServerProcess>(SENSORCTL_LAUNCHER, SENSORCTL_PATH,
                                                   m_root.path(), kPassword);
        ASSERT_GT(m_server->port(), 0) << m_server->firstLine();
    }
    s32 stored(int scheme, u32 key) {
        for (const KeyVal& kv : sensor_test::readKeyValFile(sensor_test::schemeFile(scheme))) {
            if (kv.key == key) return kv.value;
        }
        return INT32_MIN;
    }

    sensor_test::TempDeviceRoot m_root;
    std::unique_ptr<ServerProcess> m_server;
};

TEST_F(Serve, FirstLineIsTheAddressAndASignalEndsWithStatusZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        EXPECT_TRUE(std::regex_match(m_server->firstLine(),
                                     std::regex(R"(serving on http://127\.0\.0\.1:[0-9]+/)")));
        EXPECT_EQ(console().get("/api/ping").status, 401);
        EXPECT_EQ(m_server->stop(signal), 0) << "signal " << signal;
        EXPECT_EQ(m_server->rest(), "") << "standard output carries the one line only";
        restart();
    }
}

TEST_F(Serve, WithACertificateItServesHttpsAndTheLoginWorksOverIt) {
    const std::string cert = m_root.path() + "/console.crt";
    const std::string key = m_root.path() + "/console.key";
    ASSERT_TRUE(writeCertificate(cert, key));
    m_server.reset();
    m_server = std::make_unique<ServerProcess>(SENSORCTL_LAUNCHER, SENSORCTL_PATH, m_root.path(),
                                               kPassword,
                                               "--tls-cert '" + cert + "' --tls-key '" + key + "'");
    ASSERT_TRUE(std::regex_match(m_server->firstLine(),
                                 std::regex(R"(serving on https://127\.0\.0\.1:[0-9]+/)")))
        << m_server->firstLine();

    // The client trusts exactly this certificate and checks it names 127.0.0.1.
    httplib::SSLClient client("127.0.0.1", m_server->port());
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    const auto login = client.Post(
        "/api/login", json{{"user", "admin"}, {"password", kPassword}}.dump(), "application/json");
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    ASSERT_EQ(login->status, 200);
    const std::string cookie = login->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
    const auto status = client.Get("/api/status", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(json::parse(status->body)["scheme"], 0);

    // Plain HTTP to the TLS port gets no answer.
    httplib::Client plain("127.0.0.1", m_server->port());
    plain.set_read_timeout(5);
    const auto refused = plain.Get("/api/ping");
    EXPECT_TRUE(!refused || refused->status == 400);
}

TEST_F(Serve, LoginGivesAStrictHttpOnlyExpiringCookieAndACsrfToken) {
    Console c = console();
    const Answer a = c.login();
    ASSERT_EQ(a.status, 200);
    EXPECT_TRUE(std::regex_match(a.body["csrf"].get<std::string>(), std::regex("[0-9a-f]{64}")));
    const std::string cookie = httplib::detail::get_header_value(a.headers, "Set-Cookie", 0, "");
    EXPECT_TRUE(std::regex_search(cookie, std::regex("^sensorctl_session=[0-9a-f]{64};")));
    for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=", "Path=/"}) {
        EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute << " in " << cookie;
    }
    EXPECT_EQ(c.get("/api/ping").status, 200);
    // A reloaded page reads its token and user back.
    EXPECT_EQ(c.get("/api/session").body,
              json({{"csrf", a.body["csrf"]}, {"user", a.body["user"]}}));
    // A second login is a second session with its own token.
    Console other = console();
    other.login();
    EXPECT_NE(other.cookie(), c.cookie());
    // Logged out, the cookie opens nothing.
    EXPECT_EQ(c.post("/api/logout", json::object()).status, 200);
    EXPECT_EQ(c.get("/api/ping").status, 401);
    EXPECT_EQ(other.get("/api/ping").status, 200);
}

// A request the console refuses: its status, with an error text.
struct Refused {
    const char* what;
    const char* method = "POST";
    std::string path;
    std::string body;
    Sending how;
    int status = 400;
};

const std::string kSet60 = R"({"parameters": [{"key": 34, "value": 60}], "save": true})";

class ServeRefusals : public Serve {
  protected:
    // Each request is answered with its status and an error, and the device is unchanged.
    void expectRefused(const std::vector<Refused>& cases) {
        Console c = loggedIn();
        const json before = c.status();
        for (const Refused& k : cases) {
            SCOPED_TRACE(k.what);
            const Answer a = std::string(k.method) == "GET" ? c.get(k.path, k.how)
                                                            : c.post(k.path, k.body, k.how);
            EXPECT_EQ(a.status, k.status);
            ASSERT_TRUE(a.body.is_object() && a.body.contains("error"));
            EXPECT_TRUE(a.body["error"].is_string() && !a.body["error"].get<std::string>().empty());
        }
        EXPECT_EQ(c.status(), before);
        EXPECT_EQ(c.value(34), 50);
        EXPECT_EQ(c.value(2337), 50);
        EXPECT_EQ(stored(0, 34), 50);
        EXPECT_EQ(stored(0, 8001), 8);
    }
};

TEST_F(ServeRefusals, WithoutASessionOrItsCsrfTokenNothingIsAnsweredOrChanged) {
    expectRefused({
        {.what = "no session",
         .method = "GET",
         .path = "/api/status",
         .how = {.session = false},
         .status = 401},
        {.what = "no session, change",
         .path = "/api/parameters",
         .body = kSet60,
         .how = {.session = false},
         .status = 401},
        {.what = "no session, unknown path",
         .method = "GET",
         .path = "/api/nothing",
         .how = {.session = false},
         .status = 401},
        {.what = "no CSRF token",
         .path = "/api/parameters",
         .body = kSet60,
         .how = {.token = false},
         .status = 403},
        {.what = "wrong CSRF token",
         .path = "/api/parameters",
         .body = kSet60,
         .how = {.otherToken = std::string(64, 'a')},
         .status = 403},
        {.what = "no CSRF token, reset",
         .path = "/api/reset",
         .body = R"({"confirm": true})",
         .how = {.token = false},
         .status = 403},
    });
}

TEST_F(ServeRefusals, BodiesAndValuesOutsideTheChecksAreRefusedWhole) {
    expectRefused({
        {.what = "malformed JSON", .path = "/api/parameters", .body = R"({"parameters": [)"},
        {.what = "not an object", .path = "/api/parameters", .body = "[1, 2]"},
        {.what = "body over 64 KiB",
         .path = "/api/parameters",
         .body = kSet60 + std::string(std::size_t{64} * 1024, ' '),
         .status = 413},
        {.what = "unknown key",
         .path = "/api/parameters",
         .body = R"({"parameters": [{"key": 34, "value": 60}, {"key": 99999, "value": 1}]})"},
        {.what = "value out of range",
         .path = "/api/parameters",
         .body = R"({"parameters": [{"key": 34, "value": 60}, {"key": 2337, "value": 1000}]})"},
        {.what = "value not allowed",
         .path = "/api/parameters",
         .body = R"({"parameters": [{"key": 2528, "value": 9}]})"},
        {.what = "value beyond 32 bits",
         .path = "/api/parameters",
         .body = R"({"parameters": [{"key": 34, "value": 99999999999999}]})"},
        {.what = "value not a number",
         .path = "/api/parameters",
         .body = R"({"parameters": [{"key": 34, "value": "60"}]})"},
        {.what = "save a window that ends first",
         .path = "/api/parameters",
         .body = R"({"parameters": [{"key": 8001, "value": 21}], "save": true})"},
        {.what = "scheme out of range", .path = "/api/scheme", .body = R"({"scheme": 9})"},
        {.what = "reset unconfirmed", .path = "/api/reset", .body = R"({"confirm": false})"},
        {.what = "bad window",
         .path = "/api/window",
         .body = R"({"scheme": 1, "start": "18:00", "end": "08:00"})"},
        {.what = "window past midnight",
         .path = "/api/window",
         .body = R"({"scheme": 1, "start": "25:00", "end": "26:00"})"},
        {.what = "bad clock", .path = "/api/sim/clock", .body = R"({"time": "24:61"})"},
        {.what = "bad day/night", .path = "/api/sim/daynight", .body = R"({"state": 2})"},
    });
    // The refused key is named, with the reason.
    Console c = loggedIn();
    const Answer named = c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 2337,
        "value": 1000}]})"));
    EXPECT_EQ(named.body["key"], 2337);
    EXPECT_NE(named.body["error"].get<std::string>().find("0..100"), std::string::npos);
}

TEST_F(ServeRefusals, UnknownPathsMethodsAndTextsThatAreNoUtf8AreRefused) {
    expectRefused({
        {.what = "wrong method", .method = "GET", .path = "/api/reset", .status = 405},
        {.what = "unknown path", .method = "GET", .path = "/api/nothing", .status = 404},
        {.what = "path that is no UTF-8", .method = "GET", .path = "/api/%88%FF", .status = 404},
        {.what = "file that is no UTF-8", .method = "GET", .path = "/%C3%28", .status = 404},
        {.what = "key name that is no UTF-8", .method = "GET", .path = "/api/parameters?keys=%FF"},
    });
}

TEST_F(Serve, OnLoopbackOnlyHostHeadersNamingTheListenerAreAnswered) {
    Console c = loggedIn();
    const std::string port = std::to_string(m_server->port());
    const std::string other = std::to_string(m_server->port() == 65535 ? 1 : m_server->port() + 1);
    struct Case {
        std::string host;
        int status;
    };
    // What a page of another site sends once its name resolves to 127.0.0.1 (DNS rebinding),
    // and the loopback names and addresses a person types.
    const std::vector<Case> cases = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"localhost.:" + port, 200},
        {"127.1.2.3:" + port, 200},
        {"[::1]:" + port, 200},
        {"attacker.example:" + port, 421},
        {"attacker.example", 421},
        {"127.0.0.1.attacker.example:" + port, 421},
        {"localhost.attacker.example:" + port, 421},
        {"127.0.0.1:" + other, 421},
        {"127.0.0.1", 421},
        {"127.0.0.1:" + port + "0", 421},
        {"10.0.0.1:" + port, 421},
        {"::1:" + port, 421},
        {"[::2]:" + port, 421},
        {"0.0.0.0:" + port, 421},
        {"127.0.0.1:+" + port, 421},
    };
    for (const Case& k : cases) {
        const Answer a = c.get("/api/ping", {.host = k.host});
        EXPECT_EQ(a.status, k.status) << k.host;
        if (k.status != 200) {
            EXPECT_TRUE(a.body.contains("error")) << k.host;
        }
    }
    // The page, the login, the ONVIF services and a change are refused alike, and the change
    // changes nothing.
    const std::string foreign = "attacker.example:" + port;
    const Sending anonymous{.session = false, .token = false, .host = foreign};
    EXPECT_EQ(c.get("/", anonymous).status, 421);
    EXPECT_EQ(c.post("/onvif/device_service", "<Envelope/>", anonymous).status, 421);
    EXPECT_EQ(
        c.post("/api/login", json{{"user", "admin"}, {"password", kPassword}}.dump(), anonymous)
            .status,
        421);
    EXPECT_EQ(c.post("/api/parameters", R"({"parameters": [{"key": 34, "value": 60}]})",
                     {.host = foreign})
                  .status,
              421);
    EXPECT_EQ(c.value(34), 50);
}

TEST_F(Serve, FailedLoginsHoldTheAddressBackWith429ButNotABrowserThatLoggedInBefore) {
    Console owner = console();
    ASSERT_EQ(owner.login().status, 200);
    Console c = console();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.login("admin", "wrong").status, 401) << i;
    const Answer held = c.login();
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(std::string(httplib::detail::get_header_value(held.headers, "Retry-After", 0, "")),
              "2");
    EXPECT_EQ(c.login("someone", kPassword).status, 429);
    EXPECT_EQ(c.get("/api/status").status, 401);
    // The owner's browser sends its device cookie with the login.
    EXPECT_EQ(owner.login().status, 200);
    EXPECT_EQ(owner.get("/api/status").status, 200);
}

TEST_F(Serve, ALoginIsOnlyJsonFromThisOriginAndARefusedOneIsNoFailedLogin) {
    httplib::Client client("127.0.0.1", m_server->port());
    const std::string port = std::to_string(m_server->port());
    const std::string wrong = json{{"user", "admin"}, {"password", "wrong"}}.dump();
    struct Case {
        const char* type;
        std::string origin;
        int status;
    };
    // What a page of another site can send without asking (a "simple" request), and JSON from
    // another origin.
    const std::vector<Case> cases = {
        {"text/plain", "", 415},
        {"application/x-www-form-urlencoded", "", 415},
        {"multipart/form-data; boundary=x", "", 415},
        {"text/plain", "http://127.0.0.1:1", 415},
        {"application/json", "http://127.0.0.1:1", 403},
        {"application/json", "http://attacker.example", 403},
        {"application/json", "null", 403},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& k : cases) {
            httplib::Headers headers;
            if (!k.origin.empty()) headers.emplace("Origin", k.origin);
            const auto a = client.Post("/api/login", headers, wrong, k.type);
            ASSERT_TRUE(a) << k.type;
            EXPECT_EQ(a->status, k.status) << k.type << " " << k.origin;
        }
    }
    const auto same = client.Post("/api/login", {{"Origin", "http://127.0.0.1:" + port}},
                                  json{{"user", "admin"}, {"password", kPassword}}.dump(),
                                  "application/json; charset=utf-8");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200) << "fourteen refused posts counted as no failure";
}

TEST_F(Serve, ParametersAreSetReadAndSavedAcrossARestart) {
    Console c = loggedIn();
    const Answer read = c.get("/api/parameters?keys=34,2337");
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, json::parse(R"({"parameters": [{"key": 34, "value": 50},
        {"key": 2337, "value": 50}]})"));
    EXPECT_EQ(c.get("/api/parameters?keys=KEY_BRIGHTNESS").body["parameters"][0]["key"], 34);

    const Answer set = c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34,
        "value": 60}, {"key": "KEY_SATURATION", "value": 40}], "save": true})"));
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.body["result"], 0);
    EXPECT_EQ(stored(0, 34), 60);
    EXPECT_EQ(stored(0, 2337), 40);

    EXPECT_EQ(c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34,
        "value": 70}]})"))
                  .body["result"],
              0);
    EXPECT_EQ(c.value(34), 70);
    EXPECT_EQ(stored(0, 34), 60) << "not saved without \"save\"";

    restart();
    Console again = loggedIn();
    EXPECT_EQ(again.value(34), 60);
    EXPECT_EQ(again.value(2337), 40);
}

TEST_F(Serve, SchemeModeFlushRestoreReloadAndFactoryReset) {
    Console c = loggedIn();
    EXPECT_EQ(c.post("/api/scheme", json{{"scheme", 1}}).body["scheme"], 1);
    EXPECT_EQ(c.status()["scheme"], 1);
    EXPECT_EQ(c.post("/api/mode", json{{"automatic", false}}).status, 200);
    EXPECT_EQ(c.status()["automatic"], false);

    c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 65}]})"));
    EXPECT_EQ(c.post("/api/flush", json::object()).body["saved"], true);
    EXPECT_EQ(stored(1, 34), 65);
    EXPECT_EQ(c.post("/api/restore", json{{"key", 34}}).body["result"], 0);

    c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 20}]})"));
    EXPECT_EQ(c.post("/api/reload", json::object()).body["result"], 0);
    EXPECT_EQ(c.value(34), 65) << "reload applies the saved set";
    // Each item of the style carries the factory set's value beside the value in force.
    json brightness;
    const Answer style = c.get("/api/style");
    for (const json& tab : style.body["tabs"]) {
        for (const json& item : tab["items"]) {
            if (item["id"] == 34) brightness = item;
        }
    }
    EXPECT_EQ(brightness["value"], 65);
    EXPECT_EQ(brightness["default"], 50);

    EXPECT_EQ(c.post("/api/reset", json{{"confirm", true}}).body["result"], 0);
    EXPECT_EQ(c.status()["scheme"], 0) << "scheme 0 is in force after a reset";
    EXPECT_EQ(c.value(34), 50);
    EXPECT_EQ(stored(1, 34), 50);
}

// With the factory set in force nothing can be saved or set: a flush and a set, with or without
// a save, are refused in words and change nothing.
TEST_F(Serve, SavingIsRefusedWhileTheFactorySetIsInForce) {
    Console c = loggedIn();
    ASSERT_EQ(c.post("/api/mode", json{{"automatic", false}}).status, 200);
    ASSERT_EQ(c.post("/api/scheme", json{{"scheme", 4}}).status, 200);
    const Answer flushed = c.post("/api/flush", json::object());
    EXPECT_EQ(flushed.status, 409);
    EXPECT_EQ(flushed.body["error"], "nothing saved: the factory set is in force");
    EXPECT_EQ(flushed.body["saved"], false);

    const Answer set = c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34,
        "value": 61}], "save": true})"));
    EXPECT_EQ(set.status, 409);
    EXPECT_EQ(set.body["error"], "nothing saved: the factory set is in force; nothing was set");
    EXPECT_EQ(c.value(34), 50);
    // The factory set takes no changes at all: a plain set is refused with what to do.
    const Answer plain = c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34,
        "value": 61}]})"));
    EXPECT_EQ(plain.status, 409);
    EXPECT_EQ(plain.body["error"],
              "the factory set is in force and takes no changes: switch to a user scheme first "
              "(POST /api/scheme); nothing was set");
    EXPECT_EQ(c.value(34), 50);
}

TEST_F(Serve, AnEditedWindowSwitchesTheSchemeAtItsStartTime) {
    Console c = loggedIn();
    c.post("/api/sim/clock", json{{"time", "07:59"}});
    const struct {
        int scheme;
        const char* start;
        const char* end;
    } windows[] = {
        {0, "00:00", "08:00"}, {1, "18:00", "24:00"}, {2, "08:00", "18:00"}, {3, "00:00", "00:01"}};
    for (const auto& w : windows) {
        const Answer a =
            c.post("/api/window",
                   json{{"scheme", w.scheme}, {"start", w.start}, {"end", w.end}, {"save", true}});
        EXPECT_EQ(a.status, 200) << a.body.dump();
    }
    EXPECT_EQ(c.status()["windows"][2], json::parse(R"({"scheme": 2, "start": "08:00",
        "end": "18:00"})"));
    EXPECT_EQ(stored(2, 8003), 18);
    // Time-scheduled switching (key 8000 of scheme 0).
    c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 8000, "value": 1}]})"));
    EXPECT_EQ(c.status()["scheme_mode"], "time");
    c.post("/api/sim/clock", json{{"time", "08:00"}});
    int scheme = -1;
    for (int i = 0; i < 100 && scheme != 2; ++i) {
        std::this_thread::sleep_for(50ms);
        scheme = c.status()["scheme"].get<int>();
    }
    EXPECT_EQ(scheme, 2);
}

TEST_F(Serve, TheEventStreamCarriesIspCallsNotificationsAndSchemeChanges) {
    Console c = loggedIn();
    std::atomic<bool> seenAll{false};
    std::string received;
    std::thread reader([&] {
        httplib::Client stream("127.0.0.1", m_server->port());
        stream.set_read_timeout(10);
        stream.Get("/api/events", {{"Cookie", c.cookie()}}, [&](const char* data, size_t size) {
            received.append(data, size);
            seenAll = received.find("KEY_BRIGHTNESS") != std::string::npos &&
                      received.find("event: notify") != std::string::npos &&
                      received.find("event: scheme\ndata: {\"scheme\":1}") != std::string::npos;
            return !seenAll.load();
        });
    });
    std::this_thread::sleep_for(300ms);
    c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 61},
        {"key": 2368, "value": 1}]})"));
    c.post("/api/scheme", json{{"scheme", 1}});
    reader.join();
    EXPECT_TRUE(seenAll) << received;
    EXPECT_NE(received.find(R"("cmd":34,"name":"KEY_BRIGHTNESS","option":"SET","words":[61])"),
              std::string::npos)
        << received;
}

TEST_F(Serve, ThePageIsServedWholeFromTheBinaryAndNamesNoOtherHost) {
    httplib::Client client("127.0.0.1", m_server->port());
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
              std::string::npos);
    std::vector<std::string> files = {"/"};
    const std::regex reference(R"re((?:src|href)="([^"]+)")re");
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), reference), end; it != end;
         ++it) {
        // "#settings" (the skip link) is a place on the page, not a file.
        if ((*it)[1].str().front() != '#') files.push_back((*it)[1]);
    }
    EXPECT_GE(files.size(), 3u);
    // The modules the scripts import are checked too (the list grows while it is walked).
    const std::regex import(R"re(from '\./([^']+)')re");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string file = files[i];
        const auto answer = client.Get(file.front() == '/' ? file : "/" + file);
        ASSERT_TRUE(answer) << file;
        EXPECT_EQ(answer->status, 200) << file;
        EXPECT_EQ(answer->body.find("//"), answer->body.find("// ")) << file << " names a host";
        EXPECT_EQ(answer->body.find("http"), std::string::npos) << file << " names a host";
        for (std::sregex_iterator it(answer->body.begin(), answer->body.end(), import), end;
             it != end; ++it) {
            if (std::find(files.begin(), files.end(), (*it)[1].str()) == files.end()) {
                files.push_back((*it)[1]);
            }
        }
    }
    EXPECT_GE(files.size(), 10u) << "the page and its nine scripts and styles";
    EXPECT_EQ(client.Get("/../etc/passwd")->status, 404);
}

// The login rules, with a clock the test moves.
class Login : public ::testing::Test {
  protected:
    using Clock = sensorctl::serve::Auth::Clock;
    using L = sensorctl::serve::Auth::Login;
    Login()
        : m_auth(
              "admin", sensorctl::serve::PasswordHash("pw", 1000), [this] { return m_now; },
              100000) {}
    L attempt(const std::string& password, const std::string& from = "127.0.0.1",
              const std::string& device = "") {
        return m_auth.login({from, "admin", password, device}, m_grant, m_retry);
    }
    Clock::time_point m_now = Clock::now();
    sensorctl::serve::Auth m_auth;
    sensorctl::serve::Auth::Grant m_grant;
    std::chrono::seconds m_retry{0};
};

TEST_F(Login, FailuresOfAnAddressDelayItsNextTryLongerEachTimeAndAreForgottenAfterAMinute) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("x"), L::refused) << i;
    // Each further failure doubles the wait, up to 30 s; the right password waits as well.
    for (const int wait : {2, 4, 8, 16, 30, 30}) {
        EXPECT_EQ(attempt("pw"), L::throttled) << wait;
        EXPECT_EQ(m_retry, std::chrono::seconds(wait));
        EXPECT_EQ(attempt("pw", "127.0.0.2"), L::ok) << "another address is not delayed";
        m_now += std::chrono::seconds(wait);
        EXPECT_EQ(attempt("x"), L::refused) << wait;
    }
    m_now += 29s;
    EXPECT_EQ(attempt("pw"), L::throttled);
    m_now += 1s;
    EXPECT_EQ(attempt("pw"), L::ok) << "never held back longer than 30 s";
    m_now += 60s;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(attempt("x"), L::refused) << "forgotten a minute after the last failure: " << i;
    }
}

TEST_F(Login, ABrowserThatLoggedInBeforeLogsInWhileItsAddressIsHeldBack) {
    ASSERT_EQ(attempt("pw"), L::ok);
    const std::string device = m_grant.device;
    for (int i = 0; i < 12; ++i) attempt("x");  // someone else on the same address
    EXPECT_EQ(attempt("pw"), L::throttled);
    EXPECT_EQ(attempt("pw", "127.0.0.1", device), L::ok);
    EXPECT_EQ(m_grant.device, device) << "the browser keeps its device cookie";
    // A forged or altered cookie is no device cookie.
    std::string altered = device;
    altered.back() = altered.back() == '0' ? '1' : '0';
    for (const std::string& forged :
         {altered, std::string(32, 'a') + "." + std::string(64, 'b'), std::string("x")}) {
        EXPECT_EQ(attempt("pw", "127.0.0.1", forged), L::throttled) << forged;
    }
    // Guesses with the device cookie brake that cookie only.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("x", "127.0.0.9", device), L::refused);
    EXPECT_EQ(attempt("pw", "127.0.0.9", device), L::throttled);
    EXPECT_EQ(attempt("pw", "127.0.0.9"), L::ok);
}

TEST_F(Login, GuessesSpreadOverManyAddressesMeetTheUsersBrakeButACleanAddressDoesNot) {
    for (int a = 1; a <= 20; ++a)
        EXPECT_EQ(attempt("x", "127.0.1." + std::to_string(a)), L::refused);
    // An address that failed once now waits for the user's failures, not for its own four free.
    EXPECT_EQ(attempt("x", "127.0.1.1"), L::throttled);
    EXPECT_GT(m_retry, 0s);
    EXPECT_EQ(attempt("pw", "127.0.0.1"), L::ok) << "the owner's address has not failed";
}

TEST_F(Login, AFloodOfAddressesKeepsTheTableBounded) {
    // More addresses than the table keeps, each held back: the oldest are forgotten.
    for (int a = 0; a < 1100; ++a) {
        const std::string from = "10.0." + std::to_string(a / 256) + "." + std::to_string(a % 256);
        for (int i = 0; i < 5; ++i) attempt("x", from);
        m_now += 1ms;
    }
    EXPECT_EQ(attempt("pw", "10.0.4.75"), L::throttled) << "the newest are still held back";
    EXPECT_EQ(attempt("pw", "10.0.0.0"), L::ok) << "the oldest was forgotten";
    EXPECT_EQ(attempt("pw"), L::ok);
}

TEST_F(Login, TheSeventeenthLoginEndsTheSessionUsedLeastRecentlyAndItIsTold) {
    std::vector<std::string> sessions;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(attempt("pw"), L::ok);
        sessions.push_back(m_grant.session);
        m_now += 1s;
    }
    std::string csrf;
    EXPECT_TRUE(m_auth.session(sessions[0], csrf));  // the first is used again: the second is
                                                     // now the least recent
    ASSERT_EQ(attempt("pw"), L::ok);
    EXPECT_TRUE(m_auth.session(sessions[0], csrf));
    EXPECT_FALSE(m_auth.session(sessions[1], csrf));
    EXPECT_TRUE(m_auth.ended(sessions[1]));
    EXPECT_FALSE(m_auth.ended(sessions[2]));
    EXPECT_FALSE(m_auth.ended("unknown"));
}

TEST_F(Login, SessionsExpireAndTokensAreRandom) {
    ASSERT_EQ(attempt("pw"), L::ok);
    const auto first = m_grant;
    ASSERT_EQ(attempt("pw"), L::ok);
    EXPECT_NE(first.session, m_grant.session);
    EXPECT_NE(first.csrf, m_grant.csrf);
    EXPECT_NE(first.session, first.csrf);
    std::string csrf;
    EXPECT_TRUE(m_auth.session(first.session, csrf));
    EXPECT_EQ(csrf, first.csrf);
    EXPECT_FALSE(m_auth.session(first.session.substr(0, 63) + "x", csrf));
    EXPECT_FALSE(m_auth.session("", csrf));
    m_now += sensorctl::serve::Auth::kSessionLifetime;
    EXPECT_FALSE(m_auth.session(first.session, csrf));
}

TEST(PasswordHash, MatchesOnlyTheSamePasswordAndIsSalted) {
    const sensorctl::serve::PasswordHash hash("secret", 1000);
    EXPECT_TRUE(hash.matches("secret"));
    for (const char* other : {"", "Secret", "secret ", "secre", "secretsecret"}) {
        EXPECT_FALSE(hash.matches(other)) << other;
    }
}

}  // namespace

TEST_F(Serve, SettingsTravelCheckedWholeWithTheSessionAndTheTokenOfEveryChange) {
    Console c = loggedIn();
    EXPECT_EQ(console().get("/api/settings").status, 401);
    std::string document = c.text("/api/settings");
    ASSERT_TRUE(json::accept(document)) << document;
    EXPECT_EQ(json::parse(document)["source"], "stored");
    const std::string from = R"({"key":34,"name":"KEY_BRIGHTNESS","value":50})";
    ASSERT_NE(document.find(from), std::string::npos);
    document.replace(document.find(from), from.size(),
                     R"({"key":34,"name":"KEY_BRIGHTNESS","value":60})");

    // The difference, per scheme with names; nothing changes.
    const Answer diff = c.put("/api/settings?diff=1", document);
    EXPECT_EQ(diff.status, 200);
    EXPECT_EQ(diff.body["schemes"][0]["differences"], json::parse(R"([{"key": 34,
        "name": "KEY_BRIGHTNESS", "camera": 50, "document": 60}])"));
    EXPECT_EQ(diff.body["schemes"][1]["differences"], json::array());
    EXPECT_EQ(stored(0, 34), 50);

    // Refusals change nothing: no token, a bad document, one over 1 MiB.
    EXPECT_EQ(c.put("/api/settings", document, false).status, 403);
    std::string wrong = document;
    wrong.replace(wrong.find("\"formatVersion\": 1"), 18, "\"formatVersion\": 2");
    const Answer refused = c.put("/api/settings", wrong);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["problems"],
              json::array({"format version 2 is not 1, the version this sensorctl reads"}));
    EXPECT_EQ(c.put("/api/settings", document + std::string(std::size_t{1} << 20, ' ')).status,
              413);
    EXPECT_EQ(stored(0, 34), 50);
    EXPECT_EQ(c.value(34), 50);

    const Answer imported = c.put("/api/settings", document);
    EXPECT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(imported.body["result"], 0);
    EXPECT_EQ(stored(0, 34), 60);
    EXPECT_EQ(c.value(34), 60) << "the scheme in force is applied again";
    EXPECT_EQ(c.text("/api/settings"), document);
    EXPECT_EQ(json::parse(c.text("/api/settings?live=1"))["source"], "live");
}

#ifdef SENSORCTL_PICTURE
namespace {

// Reads a picture stream on its own connection until `parts` JPEG parts came, the server
// ends it, or `limit` passes; the parts' bytes.
struct StreamRead {
    int status = 0;
    std::string contentType;
    std::vector<std::string> jpegs;
    std::vector<std::chrono::steady_clock::time_point> arrived;
};

StreamRead readStream(int port, const std::string& cookie, const std::string& query,
                      std::size_t parts, std::chrono::milliseconds limit) {
    StreamRead read;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5);
    std::string buffer;
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto result = client.Get(
        "/api/stream.mjpg" + query, {{"Cookie", cookie}},
        [&](const httplib::Response& response) {
            read.status = response.status;
            read.contentType = response.get_header_value("Content-Type");
            return true;
        },
        [&](const char* data, std::size_t size) {
            buffer.append(data, size);
            // Each part: --frame, headers with Content-Length, a blank line, the JPEG.
            for (;;) {
                const std::size_t head = buffer.find("\r\n\r\n");
                const std::size_t field = buffer.find("Content-Length: ");
                if (head == std::string::npos || field == std::string::npos) break;
                const std::size_t length = std::stoul(buffer.substr(field + 16));
                if (buffer.size() < head + 4 + length) break;
                read.jpegs.push_back(buffer.substr(head + 4, length));
                read.arrived.push_back(std::chrono::steady_clock::now());
                buffer.erase(0, head + 4 + length);
            }
            return read.jpegs.size() < parts && std::chrono::steady_clock::now() < end;
        });
    if (result && read.status == 0) read.status = result->status;
    return read;
}

bool isJpeg(const std::string& bytes) {
    return bytes.size() > 4 && bytes.substr(0, 2) == "\xFF\xD8" &&
           bytes.substr(bytes.size() - 2) == "\xFF\xD9";
}

}  // namespace

// The snapshot and the stream answer only under the console's session; sizes outside
// 16x16..3840x2160 and rates outside 1..30 get a 400 that says the range.
TEST_F(Serve, SnapshotAndStreamAreJpegsUnderTheSessionWithCheckedSizeAndRate) {
    Console c = loggedIn();
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(20);
    EXPECT_EQ(client.Get("/api/snapshot.jpg")->status, 401);
    EXPECT_EQ(client.Get("/api/stream.mjpg")->status, 401);
    EXPECT_EQ(client.Get("/api/snapshot.jpg?token=0123")->status, 401);
    const httplib::Headers session{{"Cookie", c.cookie()}};
    for (const char* size : {"16x16", "640x360", "3840x2160"}) {
        const auto shot = client.Get(std::string("/api/snapshot.jpg?size=") + size, session);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->status, 200) << size;
        EXPECT_EQ(shot->get_header_value("Content-Type"), "image/jpeg");
        EXPECT_TRUE(isJpeg(shot->body)) << size;
    }
    const struct {
        const char* path;
        const char* message;
    } refused[] = {
        {"/api/snapshot.jpg?size=15x16", "size must be WxH from 16x16 to 3840x2160"},
        {"/api/snapshot.jpg?size=3841x2160", "size must be WxH from 16x16 to 3840x2160"},
        {"/api/snapshot.jpg?size=big", "size must be WxH from 16x16 to 3840x2160"},
        {"/api/stream.mjpg?fps=0", "fps must be a whole number from 1 to 30"},
        {"/api/stream.mjpg?fps=31", "fps must be a whole number from 1 to 30"},
        {"/api/stream.mjpg?fps=ten", "fps must be a whole number from 1 to 30"},
        {"/api/stream.mjpg?size=16x2161", "size must be WxH from 16x16 to 3840x2160"},
    };
    for (const auto& r : refused) {
        const Answer a = c.get(r.path);
        EXPECT_EQ(a.status, 400) << r.path;
        EXPECT_NE(a.body.value("error", "").find(r.message), std::string::npos) << r.path;
    }
    const StreamRead read = readStream(m_server->port(), c.cookie(), "?fps=30&size=160x90", 3, 10s);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.contentType, "multipart/x-mixed-replace; boundary=frame");
    ASSERT_EQ(read.jpegs.size(), 3U);
    for (const std::string& jpeg : read.jpegs) EXPECT_TRUE(isJpeg(jpeg));
}

// At most 8 streams at once, the ninth refused with 503; eight clients that read nothing hold
// neither the other requests nor a parameter set; a stream that ends frees its place.
TEST_F(Serve, AtMostEightStreamsAndClientsThatReadNothingBlockNoOne) {
    Console c = loggedIn();
    std::vector<std::unique_ptr<httplib::Client>> idle;
    std::vector<std::thread> readers;
    std::atomic<bool> done{false};
    readers.reserve(8);
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            httplib::Client client("127.0.0.1", m_server->port());
            client.set_read_timeout(15);
            // Reads the first bytes, then holds the connection without reading (the content
            // receiver stalls) until the test ends.
            client.Get("/api/stream.mjpg?fps=30&size=1280x720", {{"Cookie", c.cookie()}},
                       [&](const char*, std::size_t) {
                           for (int k = 0; k < 100 && !done.load(); ++k)
                               std::this_thread::sleep_for(50ms);
                           return false;
                       });
        });
    }
    // All eight are served (bounded wait), then the ninth is refused.
    int status = 0;
    for (int tries = 0; tries < 50 && status != 503; ++tries) {
        std::this_thread::sleep_for(100ms);
        status = c.get("/api/stream.mjpg").status;
    }
    EXPECT_EQ(status, 503);
    EXPECT_NE(c.get("/api/stream.mjpg").body.value("error", "").find("at most 8"),
              std::string::npos);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(
        c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 62}]})"))
            .status,
        200);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(c.get("/api/parameters?keys=34").status, 200);
    done = true;
    for (auto& t : readers) t.join();
    // The places come free once the clients went.
    StreamRead read;
    for (int tries = 0; tries < 50 && read.jpegs.empty(); ++tries) {
        read = readStream(m_server->port(), c.cookie(), "?size=64x36&fps=30", 1, 5s);
        if (read.jpegs.empty()) std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(read.jpegs.size(), 1U);
}

// A stream whose client stops reading is dropped once its socket stays full, and only such a
// stream: seven slow streams that the sockets still take keep their places, the stalled one's
// is free again (the client never closed it).
TEST_F(Serve, AStreamWhoseClientStopsReadingIsDroppedAndItsPlaceFreed) {
    Console c = loggedIn();
    const int port = m_server->port();
    const auto request = [&](const std::string& query) {
        return "GET /api/stream.mjpg" + query +
               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nCookie: " + c.cookie() + "\r\n\r\n";
    };
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(
            held.back()->send(request(i == 0 ? "?size=3840x2160&fps=30" : "?size=16x16&fps=1")));
        ASSERT_EQ(RawConnection::status(held.back()->receive(10s, "\r\n\r\n")), 200) << i;
    }
    EXPECT_EQ(c.get("/api/stream.mjpg").status, 503);
    const std::string small = request("?size=16x16&fps=1");
    std::unique_ptr<RawConnection> ninth;
    int status = 503;
    for (int tries = 0; tries < 80 && status == 503; ++tries) {
        std::this_thread::sleep_for(500ms);
        ninth = std::make_unique<RawConnection>(port);
        ninth->send(small);
        status = RawConnection::status(ninth->receive(10s, "\r\n\r\n"));
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(c.get("/api/stream.mjpg").status, 503) << "the slow streams kept their places";
}

// A JPEG's pixels as RGB triples; empty when it does not decode.
std::vector<unsigned char> jpegRgb(const std::string& jpeg) {
    tjhandle d = tjInitDecompress();
    int w = 0;
    int h = 0;
    int sub = 0;
    int space = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    std::vector<unsigned char> rgb;
    if (tjDecompressHeader3(d, data, jpeg.size(), &w, &h, &sub, &space) == 0) {
        rgb.resize(static_cast<std::size_t>(w) * h * 3);
        if (tjDecompress2(d, data, jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) != 0) rgb.clear();
    }
    tjDestroy(d);
    return rgb;
}

// Mean of (largest - smallest channel) of RGB pixels: 0 for a grey picture; -1 for none.
double rgbChroma(const std::vector<unsigned char>& rgb) {
    if (rgb.empty()) return -1;
    double sum = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        sum +=
            std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) - std::min({rgb[i], rgb[i + 1], rgb[i + 2]});
    }
    return sum / (static_cast<double>(rgb.size()) / 3.0);
}

// Mean of the channels of RGB pixels (0 black .. 255 white); -1 for none.
double rgbMean(const std::vector<unsigned char>& rgb) {
    if (rgb.empty()) return -1;
    double sum = 0;
    for (const unsigned char v : rgb) sum += v;
    return sum / static_cast<double>(rgb.size());
}

double jpegChroma(const std::string& jpeg) {
    return rgbChroma(jpegRgb(jpeg));
}

double jpegMean(const std::string& jpeg) {
    return rgbMean(jpegRgb(jpeg));
}

// ?with= pictures other values of the picture's keys than the ISP holds, and sets nothing.
TEST_F(Serve, ASnapshotWithOtherValuesShowsThemAndLeavesTheIspAlone) {
    Console c = loggedIn();
    const auto mean = [this, &c](const std::string& with) {
        httplib::Client client("127.0.0.1", m_server->port());
        client.set_read_timeout(20);
        const auto shot =
            client.Get("/api/snapshot.jpg?size=160x90" + with, {{"Cookie", c.cookie()}});
        return shot && shot->status == 200 ? jpegMean(shot->body) : -1.0;
    };
    const double dark = mean("&with=34:0");
    const double bright = mean("&with=34:100,2353:50,8000:1");
    EXPECT_GT(dark, 0);
    EXPECT_GT(bright, dark + 20);
    EXPECT_EQ(c.value(34), 50);
    for (const char* with : {"34", "34:x", "34:1,", ":1", "34;1"}) {
        const Answer a = c.get(std::string("/api/snapshot.jpg?with=") + with);
        EXPECT_EQ(a.status, 400) << with;
        EXPECT_NE(a.body.value("error", "").find("with must be KEY:VALUE pairs"),
                  std::string::npos);
    }
}

// The stream follows the controller: when the ISP reports night (auto day/night), the running
// stream's frames are monochrome within a second.
TEST_F(Serve, TheRunningStreamTurnsMonochromeWithinASecondOfNight) {
    Console c = loggedIn();
    EXPECT_EQ(c.post("/api/sim/clock", json{{"time", "12:00"}}).status, 200);
    StreamRead read;
    std::thread reader(
        [&] { read = readStream(m_server->port(), c.cookie(), "?size=64x36&fps=20", 60, 6s); });
    std::this_thread::sleep_for(1s);
    const auto night = std::chrono::steady_clock::now();
    EXPECT_EQ(c.post("/api/sim/daynight", json{{"state", 1}}).status, 200);
    reader.join();
    ASSERT_GE(read.jpegs.size(), 50U);
    EXPECT_GT(jpegChroma(read.jpegs[2]), 5.0);
    std::size_t late = 0;
    for (std::size_t i = 0; i < read.jpegs.size(); ++i) {
        if (read.arrived[i] < night + 1s) continue;
        ++late;
        EXPECT_LT(jpegChroma(read.jpegs[i]), 1.0) << i;
    }
    EXPECT_GT(late, 10U);
}
#endif

// What the event stream carries from now until an ISP call of `marker` appears (bounded).
class EventRecorder {
  public:
    EventRecorder(int port, const std::string& cookie) {
        m_reader = std::thread([this, port, cookie] {
            httplib::Client stream("127.0.0.1", port);
            stream.set_read_timeout(10);
            stream.Get("/api/events", {{"Cookie", cookie}}, [this](const char* data, size_t size) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_text.append(data, size);
                return m_text.find(m_marker) == std::string::npos;
            });
        });
    }
    // Names the text that ends the recording (the stream's read timeout bounds it).
    void until(const std::string& marker) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_marker = marker;
    }
    std::string finish() {
        m_reader.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

  private:
    std::mutex m_mutex;
    std::string m_text;
    std::string m_marker = "\x01never";
    std::thread m_reader;
};

TEST_F(Serve, EditingTheWindowOfASchemeNotInForceSendsNothingToTheIsp) {
    Console c = loggedIn();
    // Scheme 2 differs from scheme 0 in brightness and WDR.
    c.post("/api/mode", json{{"automatic", false}});
    c.post("/api/scheme", json{{"scheme", 2}});
    ASSERT_EQ(c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 90},
        {"key": 2368, "value": 1}], "save": true})"))
                  .status,
              200);
    c.post("/api/scheme", json{{"scheme", 0}});
    ASSERT_EQ(c.status()["scheme"], 0);
    std::this_thread::sleep_for(300ms);  // the event poll has turned those calls into events
    EventRecorder events(m_server->port(), c.cookie());
    std::this_thread::sleep_for(300ms);
    for (const bool save : {false, true}) {
        const Answer a =
            c.post("/api/window",
                   json{{"scheme", 2}, {"start", "09:00"}, {"end", "17:00"}, {"save", save}});
        EXPECT_EQ(a.status, 200) << a.body;
    }
    // A set of key 34 marks the end of what the edits caused.
    events.until(R"("cmd":34,"name":"KEY_BRIGHTNESS","option":"SET","words":[61])");
    c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 61}]})"));
    const std::string seen = events.finish();
    const std::size_t marker = seen.find(R"("words":[61])");
    ASSERT_NE(marker, std::string::npos) << seen;
    const std::string before = seen.substr(0, marker);
    EXPECT_EQ(before.find("event: isp"), before.rfind("event: isp")) << before;
    EXPECT_EQ(before.find("event: notify"), std::string::npos) << before;
    EXPECT_EQ(before.find("event: scheme\ndata: {\"scheme\":2}"), std::string::npos) << before;
    EXPECT_EQ(c.status()["windows"][2], json::parse(R"({"scheme": 2, "start": "09:00",
        "end": "17:00"})"));
    EXPECT_EQ(stored(2, 8001), 9);
    EXPECT_EQ(stored(2, 8003), 17);
    EXPECT_EQ(stored(0, 8001), 8) << "the scheme in force is not saved by it";
}

TEST_F(Serve, DeeplyNestedJsonIsRefusedWhileItIsRead) {
    Console c = loggedIn();
    const auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    const Answer post = c.post("/api/parameters", "{\"parameters\": " + nested(30000) + "}");
    EXPECT_EQ(post.status, 400);
    EXPECT_NE(post.body.dump().find("nested deeper than 64 levels"), std::string::npos)
        << post.body;
    const Answer put = c.put("/api/settings?diff=1", nested(500000));
    EXPECT_EQ(put.status, 422);
    EXPECT_NE(put.body.dump().find("nested deeper than 64 levels"), std::string::npos) << put.body;
    // 64 levels are still JSON (and a wrong request for other reasons).
    EXPECT_EQ(c.post("/api/parameters", "{\"parameters\": " + nested(63) + "}").status, 400);
    EXPECT_EQ(c.value(34), 50);
}

TEST_F(Serve, ANumberNoDoubleHoldsIsABadBodyAndTheServerGoesOn) {
    Console c = loggedIn();
    const Answer a =
        c.post("/api/parameters", std::string(R"({"parameters": [{"key": 34, "value": 1e999}]})"));
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.value("error", "").find("number overflow parsing '1e999'"), std::string::npos)
        << a.body;
    EXPECT_EQ(c.get("/api/ping").status, 200);
    EXPECT_EQ(c.value(34), 50);
}

TEST_F(Serve, ASetWithSaveSavesTheValuesInTheSchemeItNamesWhileTheSchedulerSwitches) {
    Console c = loggedIn();
    for (const auto& [scheme, start, end] :
         {std::tuple{0, "00:00", "08:00"}, std::tuple{1, "08:00", "24:00"}}) {
        ASSERT_EQ(c.post("/api/window",
                         json{{"scheme", scheme}, {"start", start}, {"end", end}, {"save", true}})
                      .status,
                  200);
    }
    c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 8000, "value": 1}]})"));
    // The clock flips between the two windows while the sets are saved.
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        Console clock = loggedIn();
        for (int i = 0; !done && i < 2000; ++i) {
            clock.post("/api/sim/clock", json{{"time", i % 2 == 0 ? "07:59" : "08:00"}});
            std::this_thread::sleep_for(3ms);
        }
    });
    int saved = 0;
    int inScheme[2] = {0, 0};
    std::string failure;
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (int value = 40; failure.empty() && std::chrono::steady_clock::now() < until;
         value = value == 49 ? 40 : value + 1) {
        const Answer a =
            c.post("/api/parameters",
                   json{{"parameters", {{{"key", 34}, {"value", value}}}}, {"save", true}});
        if (a.status == 409) continue;  // the answer says it was not saved
        const int scheme = a.body.value("scheme", -1);
        if (a.status != 200 || a.body.value("saved", false) != true || scheme < 0 ||
            stored(scheme, 34) != value) {
            failure = a.body.dump() + ": scheme " + std::to_string(scheme) + " holds " +
                      std::to_string(scheme < 0 ? -1 : stored(scheme, 34)) + ", not " +
                      std::to_string(value);
        }
        ++saved;
        if (scheme == 0 || scheme == 1) ++inScheme[scheme];
    }
    done = true;
    flipper.join();
    EXPECT_EQ(failure, "");
    EXPECT_GT(inScheme[0], 0) << "the scheduler switched during the sets";
    EXPECT_GT(inScheme[1], 0) << "the scheduler switched during the sets";
}

// One authenticated ONVIF request (a UsernameToken digest with a fresh nonce).
httplib::Result onvifCall(httplib::Client& client, const std::string& path,
                          const std::string& operation, int nonce) {
    const std::string envelope = sensor_test::signedEnvelope(
        kPassword, "serve-test-nonce-" + std::to_string(nonce), operation);
    return client.Post(path, envelope, "application/soap+xml");
}

// Without a login an ONVIF operation is a 401 with a digest challenge for SHA-256 and one for
// MD5; an answer to either is a login, a replayed or wrong one is not.
TEST_F(Serve, OnvifTakesHttpDigestOfBothAlgorithms) {
    httplib::Client client("127.0.0.1", m_server->port());
    const std::string path = "/onvif/device_service";
    const std::string body =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
        "<GetDeviceInformation xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body>"
        "</s:Envelope>";
    const auto challenges = [&] {
        const auto r = client.Post(path, body, "application/soap+xml");
        EXPECT_EQ(r->status, 401);
        EXPECT_NE(r->body.find("ter:NotAuthorized"), std::string::npos) << r->body;
        std::vector<std::string> out;
        const auto [from, to] = r->headers.equal_range("WWW-Authenticate");
        for (auto i = from; i != to; ++i) out.push_back(i->second);
        return out;
    };
    const std::vector<std::string> offered = challenges();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(sensor_test::challengeParameter(offered[0], "algorithm"), "sha-256") << offered[0];
    EXPECT_EQ(sensor_test::challengeParameter(offered[1], "algorithm"), "md5") << offered[1];
    for (std::size_t i = 0; i < offered.size(); ++i) {
        SCOPED_TRACE(offered[i]);
        const std::string challenge = challenges()[i];
        const auto post = [&](const std::string& authorization) {
            return client.Post(path, {{"Authorization", authorization}}, body,
                               "application/soap+xml");
        };
        const std::string good =
            sensor_test::digestAuthorization(challenge, "admin", kPassword, "POST", path, 1);
        const auto answered = post(good);
        EXPECT_EQ(answered->status, 200) << answered->body;
        EXPECT_NE(answered->body.find("<tds:Manufacturer>"), std::string::npos);
        EXPECT_EQ(post(good)->status, 401);  // the same count again: a replay
        EXPECT_EQ(
            post(sensor_test::digestAuthorization(challenge, "admin", "wrong", "POST", path, 2))
                ->status,
            401);
    }
    // The device says it takes digest; the transport alone tells the services what it found.
    const auto caps = client.Post(
        path,
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
        "<GetServiceCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body>"
        "</s:Envelope>",
        "application/soap+xml");
    EXPECT_NE(caps->body.find("HttpDigest=\"true\""), std::string::npos) << caps->body;
    EXPECT_EQ(
        client.Post(path, {{"X-Sensorctl-Digest", "ok"}}, body, "application/soap+xml")->status,
        401);
}

// The device management a video management system calls: a factory reset (Soft), a reboot
// of the channel, and the time set on the simulated clock, which the scheduler then follows.
TEST_F(Serve, OnvifDeviceManagementResetsRebootsAndSetsTheClock) {
    Console c = loggedIn();
    httplib::Client client("127.0.0.1", m_server->port());
    const std::string device = "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"";
    const std::string schema = "xmlns=\"http://www.onvif.org/ver10/schema\"";
    ASSERT_EQ(c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 61}],
        "save": true})"))
                  .status,
              200);
    const auto reset =
        onvifCall(client, "/onvif/device_service",
                  "<SetSystemFactoryDefault " + device +
                      "><FactoryDefault>Soft</FactoryDefault></SetSystemFactoryDefault>",
                  1);
    EXPECT_EQ(reset->status, 200) << reset->body;
    EXPECT_EQ(c.value(34), 50);
    EXPECT_EQ(stored(0, 34), 50);

    const auto reboot =
        onvifCall(client, "/onvif/device_service", "<SystemReboot " + device + "/>", 2);
    EXPECT_EQ(reboot->status, 200) << reboot->body;
    EXPECT_NE(reboot->body.find("<tds:Message>"), std::string::npos);
    EXPECT_EQ(c.status()["scheme"], 0);

    const auto set = onvifCall(
        client, "/onvif/device_service",
        "<SetSystemDateAndTime " + device +
            "><DateTimeType>Manual</DateTimeType><DaylightSavings>false</DaylightSavings>"
            "<UTCDateTime><Date " +
            schema + "><Year>2027</Year><Month>3</Month><Day>4</Day></Date><Time " + schema +
            "><Hour>20</Hour><Minute>30</Minute><Second>0</Second></Time></UTCDateTime>"
            "</SetSystemDateAndTime>",
        3);
    EXPECT_EQ(set->status, 200) << set->body;
    EXPECT_EQ(c.status()["clock"], "20:30");
    // The camera now tells that time (asked before login, as a client does first).
    const auto time =
        client.Post("/onvif/device_service",
                    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
                    "<GetSystemDateAndTime " +
                        device + "/></s:Body></s:Envelope>",
                    "application/soap+xml");
    EXPECT_NE(time->body.find("<tt:Hour>20</tt:Hour><tt:Minute>30</tt:Minute>"), std::string::npos)
        << time->body;
    EXPECT_NE(time->body.find("<tt:Year>2027</tt:Year><tt:Month>3</tt:Month><tt:Day>4</tt:Day>"),
              std::string::npos);
}

TEST_F(Serve, OnvifOperationsBesideImportsAndFactoryResetsAreAnsweredWhole) {
    Console c = loggedIn();
    const std::string document = c.text("/api/settings");
    ASSERT_FALSE(document.empty());
    std::atomic<bool> done{false};
    std::thread changes([&] {
        Console writer = loggedIn();
        for (int i = 0; !done && i < 40; ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(writer.post("/api/reset", json{{"confirm", true}}).status, 200);
            } else {
                EXPECT_EQ(writer.put("/api/settings", document).status, 200);
            }
        }
        done = true;
    });
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(20);
    const std::string source = "<VideoSourceToken>VideoSource1</VideoSourceToken>";
    const std::string imaging = "xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\"";
    int answered = 0;
    std::string failure;
    for (int i = 0; !done && failure.empty() && i < 2000; ++i) {
        const std::string operation =
            i % 2 == 0 ? "<SetCurrentPreset " + imaging + ">" + source + "<PresetToken>Scheme" +
                             std::to_string(i / 2 % 2) + "</PresetToken></SetCurrentPreset>"
                       : "<GetImagingSettings " + imaging + ">" + source + "</GetImagingSettings>";
        const auto a = onvifCall(client, "/onvif/imaging_service", operation, i);
        if (!a || a->status != 200) {
            failure = a ? std::to_string(a->status) + " " + a->body : "no answer";
        }
        ++answered;
    }
    done = true;
    changes.join();
    EXPECT_EQ(failure, "");
    EXPECT_GT(answered, 10);
}

TEST_F(Serve, SlowAndIdleConnectionsHoldUpNeitherAFreshRequestNorTheEnd) {
    Console c = loggedIn();
    const int port = m_server->port();
    std::vector<std::unique_ptr<RawConnection>> hostile;
    for (int i = 0; i < 200; ++i) {
        // Half a request line, or nothing at all, from four other addresses.
        hostile.push_back(
            std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(2 + i % 4)));
        ASSERT_TRUE(hostile.back()->connected()) << i;
        if (i % 2 == 0) hostile.back()->send("GET /api/st");
    }
    Console fresh(port, 5);
    EXPECT_EQ(fresh.login().status, 200);
    EXPECT_EQ(fresh.get("/api/status").status, 200);
    EXPECT_EQ(c.get("/api/ping").status, 200);
    EXPECT_EQ(m_server->stop(), 0);
}

// The connections of `held` that the server closed (their peer's end of the stream or a
// reset), looked at once every connection had `settle` to show it.
std::vector<std::size_t> closedByServer(const std::vector<std::unique_ptr<RawConnection>>& held,
                                        std::chrono::milliseconds settle = 300ms) {
    std::this_thread::sleep_for(settle);
    std::vector<std::size_t> closed;
    for (std::size_t i = 0; i < held.size(); ++i) {
        pollfd p{held[i]->fd(), POLLIN, 0};
        char byte = 0;
        if (poll(&p, 1, 0) > 0 && recv(held[i]->fd(), &byte, 1, MSG_DONTWAIT) <= 0) {
            closed.push_back(i);
        }
    }
    return closed;
}

TEST_F(Serve, AnAddressOverItsCapOf64GivesUpAnIdleConnectionAndTheNewOneIsAnswered) {
    const int port = m_server->port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string ping = "GET /api/ping HTTP/1.1\r\n" + host + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.9"));
        ASSERT_TRUE(held.back()->connected());
    }
    EXPECT_TRUE(closedByServer(held).empty());
    // A 65th is answered, and one of those that sent nothing gave way.
    RawConnection first(port, "127.0.0.9");
    ASSERT_TRUE(first.send("GET /api/ping HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    EXPECT_EQ(RawConnection::status(first.receive(5s)), 401) << "answered, then closed";
    const std::vector<std::size_t> gone = closedByServer(held);
    ASSERT_EQ(gone.size(), 1u);
    held[gone[0]] = std::make_unique<RawConnection>(port, "127.0.0.9");  // 64 again
    // A kept-alive connection waiting for its next request gives way before those.
    const std::size_t kept = gone[0] == 5 ? 6 : 5;
    ASSERT_TRUE(held[kept]->send(ping));
    ASSERT_EQ(RawConnection::status(held[kept]->receive(5s, "\r\n\r\n")), 401);
    // The server counts it as waiting for its next request once the answer has gone out, which
    // the client may read a moment before.
    std::this_thread::sleep_for(300ms);
    RawConnection second(port, "127.0.0.9");
    ASSERT_TRUE(second.send(ping));
    EXPECT_EQ(RawConnection::status(second.receive(5s, "\r\n\r\n")), 401);
    EXPECT_EQ(closedByServer(held), std::vector<std::size_t>{kept});
    EXPECT_EQ(console().get("/api/ping", {.session = false}).status, 401)
        << "answered from 127.0.0.1";
}

TEST_F(Serve, ConnectionsHeldOpenFromTheOwnersOwnAddressKeepNeitherTheOwnerNorANewLoginOut) {
    Console c = loggedIn();
    const int port = m_server->port();
    // Everyone behind one tunnel is 127.0.0.1: someone there holds 200 connections open, half
    // with a request line begun.
    std::vector<std::unique_ptr<RawConnection>> hostile;
    for (int i = 0; i < 200; ++i) {
        hostile.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(hostile.back()->connected()) << i;
        if (i % 2 == 0) hostile.back()->send("GET /api/st");
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(c.get("/api/status").status, 200) << i;
        Console fresh(port, 5);
        EXPECT_EQ(fresh.login().status, 200) << i;
    }
}

TEST_F(Serve, RequestsTheHttpLayerRefusesAreAnsweredWithTheSecurityHeaders) {
    const int port = m_server->port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"header line without a colon", "GET / HTTP/1.1\r\n" + host + "No colon here\r\n\r\n", 400},
        {"unknown HTTP version", "GET / HTTP/3.0\r\n" + host + "\r\n", 505},
        {"length that is no number",
         "POST /api/login HTTP/1.1\r\n" + host + "Content-Length: 5x\r\n\r\nabcde", 400},
        {"chunk size that is no number",
         "POST /api/login HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nZZ\r\n", 400},
        {"request line of 70 000 bytes",
         "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
        {"header of 70 000 bytes",
         "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(70000, 'a') + "\r\n\r\n", 431},
    };
    for (const Case& k : cases) {
        RawConnection raw(port);
        raw.send(k.request);
        const std::string answer = raw.receive(5s, "\r\n\r\n");
        EXPECT_EQ(RawConnection::status(answer), k.status) << k.what << ": " << answer;
        EXPECT_NE(answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos)
            << k.what << ": " << answer;
        EXPECT_NE(answer.find("\r\nContent-Security-Policy: default-src 'self'"), std::string::npos)
            << k.what << ": " << answer;
    }
    EXPECT_EQ(console().get("/api/ping", {.session = false}).status, 401) << "the server goes on";
}

TEST_F(Serve, BodiesWithoutATypeOrALengthAreJsonAndRefusalsNameTheirLimit) {
    Console c = loggedIn();
    const int port = m_server->port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // The sample's own settings document, as `curl --data-binary @settings.json` sends it.
    const std::string document = c.text("/api/settings");
    ASSERT_GT(document.size(), 16u * 1024);
    httplib::Client client("127.0.0.1", port);
    for (const char* type : {"application/x-www-form-urlencoded", ""}) {
        const auto diff =
            client.Put("/api/settings?diff=1", {{"Cookie", c.cookie()}, {"X-CSRF-Token", c.csrf()}},
                       document, type);
        ASSERT_TRUE(diff);
        EXPECT_EQ(diff->status, 200) << type << " " << diff->body;
    }
    // Far over the limit: refused before the body is read, with the limit of that path and the
    // headers of every answer.
    struct Case {
        std::string path;
        std::size_t size;
        const char* words;
    };
    for (const Case& k : {Case{"/api/parameters", 300000, "larger than 64 KiB"},
                          Case{"/api/settings", 5000000, "larger than 1 MiB"}}) {
        RawConnection raw(port);
        raw.send("PUT " + k.path + " HTTP/1.1\r\n" + host + "Cookie: " + c.cookie() +
                 "\r\nContent-Length: " + std::to_string(k.size) + "\r\n\r\n");
        const std::string answer = raw.receive(5s, "}");
        EXPECT_NE(answer.find("HTTP/1.1 413"), std::string::npos) << answer;
        EXPECT_NE(answer.find(k.words), std::string::npos) << answer;
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos) << answer;
        EXPECT_NE(answer.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
    }
    // A POST without a body and without Content-Length (`curl -X POST`) is {}: the logout works.
    RawConnection raw(port);
    raw.send("POST /api/logout HTTP/1.1\r\n" + host + "Cookie: " + c.cookie() +
             "\r\nX-CSRF-Token: " + c.csrf() + "\r\n\r\n");
    EXPECT_NE(raw.receive(5s, "}").find("HTTP/1.1 200"), std::string::npos);
    EXPECT_EQ(c.get("/api/ping").status, 401);
    EXPECT_EQ(console().get("/favicon.ico", {.session = false}).status, 204);
}

TEST_F(Serve, EventStreamsOfGoneClientsAreFoundAndNewOnesAdmittedAgain) {
    Console c = loggedIn();
    const int port = m_server->port();
    const std::string request =
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nCookie: " + c.cookie() + "\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> tabs;
    for (int i = 0; i < 64; ++i) {
        tabs.push_back(
            std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(2 + i / 32)));
        tabs.back()->send(request);
        ASSERT_NE(tabs.back()->receive(5s, "\r\n\r\n").find("HTTP/1.1 200"), std::string::npos)
            << i;
    }
    // A quiet stream is written now and then.
    EXPECT_NE(tabs.front()->receive(5s, ": still here").find(": still here"), std::string::npos);
    RawConnection more(port, "127.0.0.4");
    more.send(request);
    const std::string refused = more.receive(5s, "}");
    EXPECT_NE(refused.find("HTTP/1.1 503"), std::string::npos) << refused;
    EXPECT_NE(refused.find("too many event streams"), std::string::npos) << refused;
    tabs.clear();  // every tab closed
    // The closed tabs' places are free again once their streams are found gone.
    bool admitted = false;
    for (int i = 0; i < 50 && !admitted; ++i) {
        std::this_thread::sleep_for(100ms);
        RawConnection again(port, "127.0.0.5");
        again.send(request);
        admitted = again.receive(5s, "\r\n\r\n").find("HTTP/1.1 200") != std::string::npos;
    }
    EXPECT_TRUE(admitted);
}

TEST_F(Serve, ASaveSpelledWithAnEscapeIsASaveToo) {
    Console c = loggedIn();
    const Answer a =
        c.post("/api/parameters",
               std::string(R"({"parameters": [{"key": 34, "value": 66}], "sav\u0065": true})"));
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body["saved"], true) << a.body;
    EXPECT_EQ(stored(0, 34), 66);
}

TEST_F(Serve, AtMostFourLargeBodiesAreInFlightAtOnce) {
    Console c = loggedIn();
    const int port = m_server->port();
    const std::string document = c.text("/api/settings") + std::string(70000, ' ');
    const auto head = [&](std::size_t length) {
        return "PUT /api/settings?diff=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nCookie: " + c.cookie() + "\r\nX-CSRF-Token: " + c.csrf() +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (int i = 0; i < 4; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(port));
        uploads.back()->send(head(document.size()) + document.substr(0, 1000));
    }
    std::this_thread::sleep_for(200ms);  // the four have begun
    RawConnection fifth(port);
    fifth.send(head(document.size()) + document);
    const std::string refused = fifth.answer(5s);
    EXPECT_EQ(RawConnection::status(refused), 503) << refused;
    EXPECT_NE(refused.find("too many large requests"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos) << refused;
    uploads.clear();  // given up: their places are free again
    int status = 0;
    for (int i = 0; i < 50 && status != 200; ++i) {
        std::this_thread::sleep_for(100ms);
        RawConnection again(port);
        again.send(head(document.size()) + document);
        status = RawConnection::status(again.answer(5s));
    }
    EXPECT_EQ(status, 200);
}

#ifdef SENSORCTL_PICTURE
namespace {

// The text of the first <tt:NAME> element of an answer; "" when there is none.
std::string element(const std::string& body, const std::string& name) {
    const std::string open = "<tt:" + name + ">";
    const std::size_t start = body.find(open);
    if (start == std::string::npos) return "";
    const std::size_t end = body.find('<', start + open.size());
    return body.substr(start + open.size(), end - start - open.size());
}

// The address of an rtsp:// URI with the user and password in it.
std::string withCredentials(const std::string& uri, const std::string& password) {
    return "rtsp://admin:" + std::regex_replace(password, std::regex(" "), "%20") + "@" +
           uri.substr(std::string("rtsp://").size());
}

bool haveFfmpeg() {
    return sensor_test::runShell("command -v ffmpeg && command -v ffprobe").status == 0;
}

// Whether the stream can keep its 25 frames/s: under ThreadSanitizer rendering a 1280x720 frame
// takes longer than a frame's time, so its rate and timing say nothing about the server's (the
// stream's other tests still run there).
bool keepsRealTime() {
#ifdef __SANITIZE_THREAD__
    return false;
#else
    return true;
#endif
}

// What ffprobe says of a URI's first stream (KEY=VALUE lines), within 20 s; its exit status.
sensor_test::ToolRun probe(const std::string& uri) {
    return sensor_test::runShell(
        "timeout 20 ffprobe -v error -rtsp_transport tcp -show_entries "
        "stream=codec_name,width,height,r_frame_rate -of default=noprint_wrappers=1 " +
        sensor_test::shellQuote(uri) + " 2>&1");
}

// The frames of an RTSP stream as ffmpeg decodes them, scaled to 64x36 RGB, each with the
// time it arrived: at most `count` of them, within 20 s.
struct Decoded {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::chrono::steady_clock::time_point> arrived;
};
constexpr std::size_t kDecodedBytes = std::size_t{64} * 36 * 3;

Decoded decode(const std::string& uri, int count) {
    Decoded decoded;
    const std::string command =
        "timeout 20 ffmpeg -v error -rtsp_transport tcp -fflags nobuffer -i " +
        sensor_test::shellQuote(uri) + " -frames:v " + std::to_string(count) +
        " -vf scale=64:36 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return decoded;
    std::vector<unsigned char> frame(kDecodedBytes);
    while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
        decoded.frames.push_back(frame);
        decoded.arrived.push_back(std::chrono::steady_clock::now());
    }
    pclose(pipe);
    return decoded;
}

}  // namespace

// The profile's encoder says what the stream carries; the URI of GetStreamUri plays in ffprobe
// and ffmpeg with the serve user's password (RTSP digest) and in nothing without it; the URI
// of GetSnapshotUri is a JPEG that ffprobe reads.
TEST_F(Serve, TheOnvifStreamAndSnapshotUrisPlayInFfmpegAsTheProfileSays) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    if (!keepsRealTime())
        GTEST_SKIP() << "the stream's frame rate is not kept under ThreadSanitizer";
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(20);
    const std::string media = "xmlns=\"http://www.onvif.org/ver10/media/wsdl\"";
    const std::string profile = "<ProfileToken>Profile1</ProfileToken>";
    const auto profiles =
        onvifCall(client, "/onvif/media_service", "<GetProfiles " + media + "/>", 1);
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->status, 200) << profiles->body;
    EXPECT_EQ(element(profiles->body, "Encoding"), "JPEG");
    EXPECT_EQ(element(profiles->body, "Width"), "1280");
    EXPECT_EQ(element(profiles->body, "Height"), "720");
    EXPECT_EQ(element(profiles->body, "FrameRateLimit"), "25");

    const auto stream = onvifCall(client, "/onvif/media_service",
                                  "<GetStreamUri " + media + ">" + profile + "</GetStreamUri>", 2);
    ASSERT_TRUE(stream);
    const std::string uri = element(stream->body, "Uri");
    ASSERT_TRUE(std::regex_match(uri, std::regex(R"(rtsp://127\.0\.0\.1:[0-9]+/stream)"))) << uri;
    const sensor_test::ToolRun probed = probe(withCredentials(uri, kPassword));
    EXPECT_EQ(probed.status, 0) << probed.output;
    for (const char* line :
         {"codec_name=mjpeg\n", "width=1280\n", "height=720\n", "r_frame_rate=25/1\n"}) {
        EXPECT_NE(probed.output.find(line), std::string::npos) << line << probed.output;
    }
    EXPECT_EQ(decode(withCredentials(uri, kPassword), 30).frames.size(), 30U);
    for (const std::string& refused : {uri, withCredentials(uri, "wrong")}) {
        const sensor_test::ToolRun run = probe(refused);
        EXPECT_NE(run.status, 0) << refused;
        EXPECT_NE(run.output.find("401 Unauthorized"), std::string::npos) << run.output;
    }

    const auto snapshot =
        onvifCall(client, "/onvif/media_service",
                  "<GetSnapshotUri " + media + ">" + profile + "</GetSnapshotUri>", 3);
    ASSERT_TRUE(snapshot);
    const std::string jpeg = element(snapshot->body, "Uri");
    ASSERT_EQ(jpeg.rfind("http://127.0.0.1:", 0), 0U) << jpeg;
    const sensor_test::ToolRun shot = probe(jpeg);
    EXPECT_EQ(shot.status, 0) << shot.output;
    for (const char* line : {"codec_name=mjpeg\n", "width=1280\n", "height=720\n"}) {
        EXPECT_NE(shot.output.find(line), std::string::npos) << line << shot.output;
    }
}

// The scheduler's switch from the day scheme to the night scheme, caused by the simulated
// clock, shows in the playing RTSP stream within a second: colour by day, monochrome (the
// night scheme opens the IR-cut filter) from then on.
TEST_F(Serve, ASchemeSwitchByTheClockShowsInTheRtspStreamWithinASecond) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    if (!keepsRealTime())
        GTEST_SKIP() << "the stream's frame rate is not kept under ThreadSanitizer";
    Console c = loggedIn();
    ASSERT_EQ(c.post("/api/mode", json{{"automatic", false}}).status, 200);
    for (const auto& [scheme, start, end, dayNight] :
         {std::tuple{0, "00:00", "18:00", 1}, std::tuple{1, "18:00", "24:00", 2}}) {
        ASSERT_EQ(c.post("/api/scheme", json{{"scheme", scheme}}).status, 200);
        ASSERT_EQ(
            c.post("/api/parameters",
                   json{{"parameters", {{{"key", 144}, {"value", dayNight}}}}, {"save", true}})
                .status,
            200);
        ASSERT_EQ(c.post("/api/window",
                         json{{"scheme", scheme}, {"start", start}, {"end", end}, {"save", true}})
                      .status,
                  200);
    }
    // Switching by the windows: key 8000 of scheme 0.
    ASSERT_EQ(c.post("/api/scheme", json{{"scheme", 0}}).status, 200);
    ASSERT_EQ(c.post("/api/parameters",
                     json::parse(R"({"parameters": [{"key": 8000, "value": 1}], "save": true})"))
                  .status,
              200);
    ASSERT_EQ(c.post("/api/sim/clock", json{{"time", "12:00"}}).status, 200);
    ASSERT_EQ(c.post("/api/mode", json{{"automatic", true}}).status, 200);
    for (int i = 0; i < 50 && c.status()["scheme"] != 0; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(c.status()["scheme"], 0);

    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(20);
    const auto stream = onvifCall(client, "/onvif/media_service",
                                  "<GetStreamUri xmlns=\"http://www.onvif.org/ver10/media/wsdl\">"
                                  "<ProfileToken>Profile1</ProfileToken></GetStreamUri>",
                                  1);
    ASSERT_TRUE(stream);
    Decoded decoded;
    std::thread reader(
        [&] { decoded = decode(withCredentials(element(stream->body, "Uri"), kPassword), 100); });
    std::this_thread::sleep_for(2s);
    const auto night = std::chrono::steady_clock::now();
    EXPECT_EQ(c.post("/api/sim/clock", json{{"time", "20:00"}}).status, 200);
    reader.join();
    ASSERT_GE(decoded.frames.size(), 80U);
    EXPECT_GT(rgbChroma(decoded.frames[5]), 5.0);
    EXPECT_EQ(c.status()["scheme"], 1);
    std::size_t late = 0;
    for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
        if (decoded.arrived[i] < night + 1s) continue;
        ++late;
        EXPECT_LT(rgbChroma(decoded.frames[i]), 1.0) << i;
    }
    EXPECT_GT(late, 25U);
    EXPECT_GT(rgbMean(decoded.frames.back()), 1.0) << "a picture, not black";
}

// Wrong RTSP passwords count towards the console's failed-login brake: after five, the right
// password is refused for a while over RTSP and at the console's login alike.
TEST_F(Serve, WrongRtspPasswordsCountTowardsTheFailedLoginBrake) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(20);
    const auto stream = onvifCall(client, "/onvif/media_service",
                                  "<GetStreamUri xmlns=\"http://www.onvif.org/ver10/media/wsdl\">"
                                  "<ProfileToken>Profile1</ProfileToken></GetStreamUri>",
                                  1);
    ASSERT_TRUE(stream);
    const std::string uri = element(stream->body, "Uri");
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(probe(withCredentials(uri, "wrong")).output.find("401 Unauthorized"),
                  std::string::npos);
    }
    const sensor_test::ToolRun held = probe(withCredentials(uri, kPassword));
    EXPECT_NE(held.status, 0) << held.output;
    Console c = console();
    const Answer login = c.login();
    EXPECT_EQ(login.status, 429) << login.body;
    EXPECT_NE(login.body.value("error", "").find("too many failed logins"), std::string::npos);
}

// At most 8 RTSP sessions: the ninth player is refused with 503; players killed without a
// TEARDOWN free their places at once, not after the sessions' timeout.
TEST_F(Serve, AtMostEightRtspSessionsAndKilledPlayersFreeTheirPlaces) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(20);
    const auto stream = onvifCall(client, "/onvif/media_service",
                                  "<GetStreamUri xmlns=\"http://www.onvif.org/ver10/media/wsdl\">"
                                  "<ProfileToken>Profile1</ProfileToken></GetStreamUri>",
                                  1);
    ASSERT_TRUE(stream);
    // Eight players (another started for any refused while a probe held a place; each ends
    // after 60 s of stream or 10 s of silence), a ninth probe until it is refused, then the
    // eight killed and a probe again.
    const char* script = R"sh(
probe() { timeout 10 ffprobe -v error -rtsp_transport tcp "$URI" 2>&1; }
players() {
  while [ "$(jobs -rp | wc -l)" -lt 8 ]; do
    ffmpeg -nostdin -v quiet -rtsp_transport tcp -timeout 10000000 -i "$URI" -t 60 -c copy \
      -f null - >/dev/null 2>&1 &
  done
}
for try in $(seq 1 40); do
  players; sleep 0.5
  probe | grep -q '503 Service Unavailable' && { echo 'ninth: 503'; break; }
done
kill -9 $(jobs -p); wait 2>/dev/null
for try in $(seq 1 12); do
  probe >/dev/null && { echo 'after the kill: played'; break; }
  sleep 0.25
done
)sh";
    const std::string uri = withCredentials(element(stream->body, "Uri"), kPassword);
    const sensor_test::ToolRun run = sensor_test::runShell(
        "URI=" + sensor_test::shellQuote(uri) + " bash -c " + sensor_test::shellQuote(script));
    EXPECT_NE(run.output.find("ninth: 503"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("after the kill: played"), std::string::npos) << run.output;
}

// A player that stops reading (stopped with SIGSTOP, its socket full) holds up neither another
// player, which still decodes its frames, nor a parameter set.
TEST_F(Serve, AStoppedRtspPlayerHoldsUpNeitherAnotherPlayerNorTheController) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    Console c = loggedIn();
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_read_timeout(20);
    const auto stream = onvifCall(client, "/onvif/media_service",
                                  "<GetStreamUri xmlns=\"http://www.onvif.org/ver10/media/wsdl\">"
                                  "<ProfileToken>Profile1</ProfileToken></GetStreamUri>",
                                  1);
    ASSERT_TRUE(stream);
    const std::string uri = withCredentials(element(stream->body, "Uri"), kPassword);
    // The stopped player is a child of the test, which reaps it.
    const std::vector<std::string> words = {"ffmpeg", "-nostdin", "-v", "quiet", "-rtsp_transport",
                                            "tcp",    "-i",       uri,  "-t",    "60",
                                            "-c",     "copy",     "-f", "null",  "-"};
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t player = -1;
    ASSERT_EQ(posix_spawnp(&player, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(kill(player, SIGSTOP), 0);
    std::this_thread::sleep_for(2s);  // its socket and the server's backlog for it fill
    EXPECT_EQ(decode(uri, 30).frames.size(), 30U);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(
        c.post("/api/parameters", json::parse(R"({"parameters": [{"key": 34, "value": 62}]})"))
            .status,
        200);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    kill(player, SIGKILL);
    waitpid(player, nullptr, 0);
}
#endif
