// Load runs of sensorctl serve under hostile and busy clients, all on loopback (the clients
// bind 127.0.x.y addresses of their own), each phase on a server of its own:
//
//   slow       200 connections sending one byte every 5 s and 200 idle kept-alive ones; a
//              fresh logged-in GET /api/status every 100 ms (p50, p99, max); then saves in a
//              row, SIGTERM during them: how long the process takes to end, and whether the
//              last acknowledged save is what the restarted server holds.
//   stop       the camera's own waits (sleep scale 1): SIGTERM to an idle server at several
//              points of the scheduler's pass, and during saves in a row.
//   crowd      the same 400 connections, all from 127.0.0.1 (the owner's own address): the
//              owner's fresh GET /api/status, logins with and without the device cookie.
//   keepalive  1000 busy kept-alive clients on GET /api/status (their requests per second);
//              a fresh connection's GET /api/status every 50 ms (p50, p99, max).
//   brake      wrong passwords as fast as 8 clients send them, rotating 127.0.1.1-250: how
//              long a new browser's login from 127.0.0.1 takes; then wrong passwords from
//              127.0.0.1 itself: a browser that logged in before (its device cookie), and
//              how long after the attack a new browser is let in.
//   memory     40 clients sending 1 MB documents of 500 000 nested arrays: the server's RSS.
//   vms        500 ONVIF requests per second with UsernameToken digests: how many are refused.
//
// BENCH_HOSTILE_SECONDS (default 15) is the length of each load, BENCH_HOSTILE_VMS_SECONDS
// (default 60) the ONVIF run's, BENCH_HOSTILE_ONLY one phase; --benchmark_* arguments (from
// scripts/bench.sh) are ignored. Any failed figure prints "ERROR OCCURRED".
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ServeSupport.h"
#include "support/SoapSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using sensor_test::RawConnection;

constexpr const char* kPassword = "bench password";

int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// p50, p99 and max of the samples, in ms.
struct Spread {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t count = 0;
};
Spread spread(std::vector<double> samples) {
    Spread s;
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double p) {
        return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
    };
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    s.max = samples.back();
    s.count = samples.size();
    return s;
}

bool g_failed = false;
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("ERROR OCCURRED: %s\n", what.c_str());
        g_failed = true;
    }
}

// A device copy and a server on it.
class Bench {
  public:
    // `sleepScale`: the simulated waits ("1": the camera's own).
    explicit Bench(std::string sleepScale = "0.01") : m_sleepScale(std::move(sleepScale)) {
        m_root = (fs::temp_directory_path() / "sensor-bench-hostile-XXXXXX").string();
        if (mkdtemp(m_root.data()) == nullptr) throw std::runtime_error("no temporary folder");
        fs::copy(SENSOR_SAMPLE_DEVICE, m_root, fs::copy_options::recursive);
        start();
    }
    ~Bench() {
        m_server.reset();
        fs::remove_all(m_root);
    }
    void start() {
        m_server = std::make_unique<sensor_test::ServerProcess>("", SENSORCTL_PATH, m_root,
                                                                kPassword, "", m_sleepScale);
        if (m_server->port() <= 0) throw std::runtime_error("no server");
    }
    sensor_test::ServerProcess& server() { return *m_server; }
    int port() const { return m_server->port(); }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }

  private:
    std::string m_sleepScale;
    std::string m_root;
    std::unique_ptr<sensor_test::ServerProcess> m_server;
};

// A request on a fresh connection from `from`; its answer ("" for none).
std::string ask(const Bench& b, const std::string& from, const std::string& text,
                std::chrono::milliseconds limit = 10s) {
    RawConnection c(b.port(), from);
    if (!c.send(text)) return "";
    return c.answer(limit);
}

std::string header(const std::string& answer, const std::string& name) {
    const std::regex pattern("\r\n" + name + ": *([^\r]*)", std::regex::icase);
    std::smatch match;
    return std::regex_search(answer, match, pattern) ? match[1].str() : "";
}

// The cookies an answer sets, as a Cookie header's value.
std::string cookies(const std::string& answer) {
    std::string out;
    static const std::regex set("\r\nSet-Cookie: *([^;\r]*)", std::regex::icase);
    for (std::sregex_iterator it(answer.begin(), answer.end(), set), end; it != end; ++it) {
        out += (out.empty() ? "" : "; ") + (*it)[1].str();
    }
    return out;
}

std::string loginRequest(const Bench& b, const std::string& password,
                         const std::string& device = "") {
    const std::string body = nlohmann::json{{"user", "admin"}, {"password", password}}.dump();
    return "POST /api/login HTTP/1.1\r\n" + b.host() + "Content-Type: application/json\r\n" +
           (device.empty() ? "" : "Cookie: " + device + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Session {
    std::string cookie;  // session and device cookie
    std::string csrf;
};

// A login from `from` that waits as the server asks (Retry-After) until it is let in or
// `limit` passes; the time it took, or -1.
double loginUntilIn(const Bench& b, const std::string& from, Session& session,
                    const std::string& device = "", std::chrono::seconds limit = 90s) {
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        const std::string a = ask(b, from, loginRequest(b, kPassword, device));
        const int status = RawConnection::status(a);
        if (status == 200) {
            session.cookie = cookies(a);
            const auto body =
                nlohmann::json::parse(a.substr(a.find("\r\n\r\n") + 4), nullptr, false);
            session.csrf = body.is_object() ? body.value("csrf", "") : "";
            return ms(Clock::now() - start);
        }
        const int wait = std::atoi(header(a, "Retry-After").c_str());
        std::this_thread::sleep_for(wait > 0 ? std::chrono::milliseconds(wait * 1000) : 100ms);
    }
    return -1;
}

// The owner's login from 127.0.0.1 on a fresh server, checked under the phase's name.
Session ownerLogin(const Bench& b, const std::string& phase) {
    Session owner;
    check(loginUntilIn(b, "127.0.0.1", owner) >= 0, phase + ": the owner's login");
    return owner;
}

// The device cookie of a browser that logged in (as a Cookie header's value).
std::string deviceCookie(const Session& s) {
    return s.cookie.substr(s.cookie.find("sensorctl_device"));
}

// Logins from 127.0.0.1, one with each of `devices` ("": a new browser) every second for
// `seconds`; their times in ms, -1 for one not let in within `limit`.
std::vector<double> loginsEverySecond(const Bench& b, int seconds,
                                      const std::vector<std::string>& devices,
                                      std::chrono::seconds limit) {
    std::vector<double> times;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        for (const std::string& device : devices) {
            Session s;
            times.push_back(loginUntilIn(b, "127.0.0.1", s, device, limit));
        }
        std::this_thread::sleep_for(1s);
    }
    return times;
}

// Whether every login took at most `limit` ms.
bool allWithin(const std::vector<double>& times, double limit) {
    return std::none_of(times.begin(), times.end(),
                        [limit](double t) { return t < 0 || t > limit; });
}

std::string getRequest(const Bench& b, const std::string& path, const Session& s) {
    return "GET " + path + " HTTP/1.1\r\n" + b.host() + "Cookie: " + s.cookie + "\r\n\r\n";
}

void report(const char* what, const Spread& s, long failures) {
    std::printf("%-44s %6zu probes  p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  failed %ld\n", what,
                s.count, s.p50, s.p99, s.max, failures);
}

// Fresh connections from 127.0.0.1, each one logged-in GET /api/status, every `period` on a
// thread of its own from construction until finish(); their times from connection to whole
// answer.
class Prober {
  public:
    Prober(const Bench& b, const Session& s, std::chrono::milliseconds period)
        : m_thread([this, &b, request = getRequest(b, "/api/status", s), period] {
              run(b, request, period);
          }) {}
    ~Prober() { stop(); }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // Stops the probes, prints them under `what` and checks that none failed and that p99 is
    // at most `p99Limit` ms.
    void finish(const std::string& what, double p99Limit) {
        stop();
        const Spread s = spread(m_times);
        report(what.c_str(), s, m_failures);
        check(s.p99 <= p99Limit && m_failures == 0, what + ": failed probes or p99 over " +
                                                        std::to_string(static_cast<int>(p99Limit)) +
                                                        " ms");
    }

  private:
    void run(const Bench& b, const std::string& request, std::chrono::milliseconds period) {
        while (!m_stop) {
            const auto sent = Clock::now();
            const std::string a = ask(b, "127.0.0.1", request, 5s);
            if (RawConnection::status(a) == 200) {
                m_times.push_back(ms(Clock::now() - sent));
            } else {
                ++m_failures;
            }
            std::this_thread::sleep_until(sent + period);
        }
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    std::atomic<bool> m_stop{false};
    std::vector<double> m_times;
    long m_failures = 0;
    std::thread m_thread;  // last: it starts once the rest is in place
};

// How a SIGTERM during saves went.
struct Ending {
    double ms = 0;         // from the signal to the end of the process
    int status = -1;       // its exit status
    int acknowledged = 0;  // the last value whose save was answered 200
    int following = 0;     // the value sent after it
};

// Sets of key 34 with save in a row, and SIGTERM 0.3 s into them.
Ending sigtermDuringSaves(Bench& b, const Session& owner) {
    std::atomic<int> acknowledged{0};
    std::atomic<int> following{0};
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        for (int n = 0; saving; ++n) {
            const int value = n % 100 + 1;
            following = value;
            const std::string body = R"({"parameters": [{"key": 34, "value": )" +
                                     std::to_string(value) + "}], \"save\": true}";
            const std::string a = ask(
                b, "127.0.0.1",
                "POST /api/parameters HTTP/1.1\r\n" + b.host() + "Cookie: " + owner.cookie +
                    "\r\nX-CSRF-Token: " + owner.csrf + "\r\nContent-Type: application/json\r\n" +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                5s);
            if (RawConnection::status(a) != 200) break;
            acknowledged = value;
        }
    });
    std::this_thread::sleep_for(300ms);
    const auto signalled = Clock::now();
    Ending e;
    e.status = b.server().stop();
    e.ms = ms(Clock::now() - signalled);
    saving = false;
    saver.join();
    e.acknowledged = acknowledged;
    e.following = following;
    return e;
}

// Prints and checks an ending: within 2 s, and the value the restarted server holds is the last
// acknowledged one or the one sent after it.
void reportEnding(const std::string& phase, Bench& b, const Ending& e) {
    b.start();
    Session again;
    loginUntilIn(b, "127.0.0.1", again);
    const std::string read = ask(b, "127.0.0.1", getRequest(b, "/api/parameters?keys=34", again));
    const auto body = nlohmann::json::parse(read.substr(read.find("\r\n\r\n") + 4), nullptr, false);
    const int stored = body.is_object() ? body["parameters"][0]["value"].get<int>() : -1;
    std::printf(
        "%s: SIGTERM during saves: ended in %.0f ms (status %d); last acknowledged save %d, held "
        "after the restart %d\n",
        phase.c_str(), e.ms, e.status, e.acknowledged, stored);
    check(e.ms <= 2000 && e.status == 0, phase + ": SIGTERM took over 2 s");
    check(e.acknowledged > 0 && (stored == e.acknowledged || stored == e.following),
          phase + ": an acknowledged save was lost");
}

// Until `stop`: 200 connections that send one byte every 5 s (a request line that never ends)
// and 200 that asked once and sit kept alive, each from the address `from(slow, i)` gives; any
// the server closes is opened again (counted in `reopened`).
void holdConnections(const Bench& b, const std::function<std::string(bool, std::size_t)>& from,
                     const std::atomic<bool>& stop, std::atomic<long>& reopened) {
    std::vector<std::unique_ptr<RawConnection>> slow(200);
    std::vector<std::unique_ptr<RawConnection>> idle(200);
    const std::string line = "GET /api/status?" + std::string(4000, 'a');
    std::vector<std::size_t> at(slow.size(), 0);
    const auto openIdle = [&](std::size_t i) {
        if (idle[i]) ++reopened;
        idle[i] = std::make_unique<RawConnection>(b.port(), from(false, i));
        idle[i]->send("GET /api/ping HTTP/1.1\r\n" + b.host() + "\r\n");
        idle[i]->answer(5s);
    };
    for (std::size_t i = 0; i < idle.size() && !stop; ++i) openIdle(i);
    for (std::size_t round = 0; !stop; ++round) {
        const std::size_t i = round % slow.size();
        pollfd p{idle[i]->fd(), POLLIN, 0};
        if (poll(&p, 1, 0) > 0) openIdle(i);
        if (!slow[i] || !slow[i]->send(std::string(1, line[at[i] % line.size()]))) {
            if (slow[i]) ++reopened;
            slow[i] = std::make_unique<RawConnection>(b.port(), from(true, i));
            at[i] = 0;
        }
        ++at[i];
        std::this_thread::sleep_for(5000ms / slow.size());
    }
}

// --- slow -------------------------------------------------------------------------------------

void slowPhase(int seconds) {
    Bench b;
    const Session owner = ownerLogin(b, "slow");
    std::atomic<bool> stop{false};
    std::atomic<long> reopened{0};
    // From eight addresses of their own.
    std::thread hostile([&] {
        holdConnections(
            b,
            [](bool slow, std::size_t i) {
                return (slow ? "127.0.3." : "127.0.4.") + std::to_string(1 + i % 4);
            },
            stop, reopened);
    });
    std::this_thread::sleep_for(6s);  // every slow connection has sent a byte or two
    Prober prober(b, owner, 100ms);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    prober.finish("slow: fresh GET /api/status", 100);

    const Ending ending = sigtermDuringSaves(b, owner);
    stop = true;
    hostile.join();

    std::printf(
        "slow: connections the server closed (header deadline, idle kept alive) and "
        "opened again: %ld\n",
        reopened.load());
    reportEnding("slow", b, ending);
}

// --- stop ---------------------------------------------------------------------------------------

// With the camera's own waits (the scheduler's pass waits one second, the host's changes wait
// out a switch in half-second steps): SIGTERM to an idle server at several points of the
// pass, then SIGTERM during saves in a row.
void stopPhase() {
    std::vector<double> idle;
    for (int i = 0; i < 5; ++i) {
        Bench b("1");
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * i));
        const auto signalled = Clock::now();
        const int status = b.server().stop();
        idle.push_back(ms(Clock::now() - signalled));
        check(status == 0, "stop: an idle server did not end with status 0");
    }
    const Spread s = spread(idle);
    std::printf(
        "stop: SIGTERM to an idle server (sleep scale 1): %zu runs, p50 %.0f ms, max %.0f ms\n",
        s.count, s.p50, s.max);
    check(s.max <= 2000, "stop: an idle server took over 2 s to end");
    Bench b("1");
    const Session owner = ownerLogin(b, "stop");
    reportEnding("stop (sleep scale 1)", b, sigtermDuringSaves(b, owner));
}

// --- crowd --------------------------------------------------------------------------------------

// The slow phase's 400 connections, all from the owner's own address (everyone behind one
// tunnel is 127.0.0.1): the owner's fresh requests, a login with the device cookie and a new
// browser's login.
void crowdPhase(int seconds) {
    Bench b;
    const Session owner = ownerLogin(b, "crowd");
    const std::string device = deviceCookie(owner);
    std::atomic<bool> stop{false};
    std::atomic<long> reopened{0};
    std::thread hostile([&] {
        holdConnections(
            b, [](bool, std::size_t) { return std::string("127.0.0.1"); }, stop, reopened);
    });
    std::this_thread::sleep_for(6s);
    Prober prober(b, owner, 100ms);
    const std::vector<double> logins = loginsEverySecond(b, seconds, {device, ""}, 10s);
    prober.finish("crowd: fresh GET /api/status from 127.0.0.1", 100);
    stop = true;
    hostile.join();
    const Spread l = spread(logins);
    std::printf(
        "crowd: 400 connections held from 127.0.0.1 (%ld closed by the server and opened "
        "again); logins from 127.0.0.1: %zu, p50 %.0f ms, max %.0f ms\n",
        reopened.load(), l.count, l.p50, l.max);
    check(allWithin(logins, 5000), "crowd: a login from 127.0.0.1 took over 5 s");
}

// --- keepalive ----------------------------------------------------------------------------------

// The length of the whole first answer in `text`, or 0 while it is incomplete.
std::size_t answerLength(const std::string& text) {
    const std::size_t head = text.find("\r\n\r\n");
    if (head == std::string::npos) return 0;
    const std::string length = header(text.substr(0, head + 2), "Content-Length");
    const std::size_t total = head + 4 + std::strtoul(length.c_str(), nullptr, 10);
    return text.size() >= total ? total : 0;
}

// `clients` kept-alive connections, each sending its next request when the answer is in.
void busyClients(const Bench& b, const std::string& request, int clients, int firstAddress,
                 const std::atomic<bool>& stop, std::atomic<long>& answered,
                 std::atomic<long>& lost) {
    std::vector<std::unique_ptr<RawConnection>> c;
    std::vector<std::string> pending(static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        c.push_back(std::make_unique<RawConnection>(
            b.port(), "127.0.2." + std::to_string(firstAddress + i / 50)));
        c.back()->send(request);
    }
    std::vector<pollfd> fds(c.size());
    while (!stop) {
        for (std::size_t i = 0; i < c.size(); ++i) fds[i] = {c[i]->fd(), POLLIN, 0};
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < c.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[8192];
            const ssize_t n = recv(c[i]->fd(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Closed (kept alive too long while the server needed the room): again.
                ++lost;
                c[i] = std::make_unique<RawConnection>(
                    b.port(), "127.0.2." + std::to_string(firstAddress + static_cast<int>(i) / 50));
                pending[i].clear();
                c[i]->send(request);
                continue;
            }
            pending[i].append(buffer, static_cast<std::size_t>(n));
            while (const std::size_t done = answerLength(pending[i])) {
                pending[i].erase(0, done);
                ++answered;
                c[i]->send(request);
            }
        }
    }
}

void keepAlivePhase(int seconds) {
    Bench b;
    const Session owner = ownerLogin(b, "keepalive");
    const std::string request = getRequest(b, "/api/status", owner);
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::atomic<long> lost{0};
    std::vector<std::thread> loaders;
    loaders.reserve(4);
    for (int t = 0; t < 4; ++t) {
        loaders.emplace_back(
            [&, t] { busyClients(b, request, 250, 1 + t * 5, stop, answered, lost); });
    }
    std::this_thread::sleep_for(2s);
    const long before = answered;
    const auto start = Clock::now();
    Prober prober(b, owner, 50ms);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double rate = static_cast<double>(answered - before) /
                        std::chrono::duration<double>(Clock::now() - start).count();
    prober.finish("keepalive: fresh connection, GET /api/status", 50);
    stop = true;
    for (auto& t : loaders) t.join();
    std::printf(
        "keepalive: 1000 busy clients answered %.0f requests/s (connections closed "
        "under them: %ld)\n",
        rate, lost.load());
}

// --- brake --------------------------------------------------------------------------------------

void attack(const Bench& b, const std::vector<std::string>& from, const std::atomic<bool>& stop,
            std::atomic<long>& sent) {
    const std::string request = loginRequest(b, "wrong guess");
    for (std::size_t i = 0; !stop; ++i) {
        ask(b, from[i % from.size()], request, 5s);
        ++sent;
    }
}

void brakePhase(int seconds) {
    Bench b;
    const Session owner = ownerLogin(b, "brake");
    const std::string device = deviceCookie(owner);

    // Guesses from 250 other addresses.
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> attackers;
    attackers.reserve(8);
    for (int t = 0; t < 8; ++t) {
        std::vector<std::string> from;
        for (int x = 1 + t; x <= 250; x += 8) from.push_back("127.0.1." + std::to_string(x));
        attackers.emplace_back([&, from] { attack(b, from, stop, sent); });
    }
    Prober prober(b, owner, 100ms);
    const std::vector<double> fresh = loginsEverySecond(b, seconds, {""}, 30s);
    prober.finish("brake: fresh GET /api/status while guessing", 100);
    stop = true;
    for (auto& t : attackers) t.join();
    const Spread f = spread(fresh);
    std::printf(
        "brake: %ld wrong passwords from 127.0.1.1-250; a new browser's login from "
        "127.0.0.1: %zu logins, p50 %.0f ms, max %.0f ms\n",
        sent.load(), f.count, f.p50, f.max);
    check(allWithin(fresh, 5000), "brake: the owner's login took over 5 s");

    // Guesses from the owner's own address.
    stop = false;
    sent = 0;
    attackers.clear();
    for (int t = 0; t < 4; ++t) {
        attackers.emplace_back([&] { attack(b, {"127.0.0.1"}, stop, sent); });
    }
    std::this_thread::sleep_for(2s);
    std::vector<double> known;
    long heldBack = 0;
    const auto until2 = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until2) {
        Session s;
        known.push_back(loginUntilIn(b, "127.0.0.1", s, device, 30s));
        heldBack += RawConnection::status(ask(b, "127.0.0.1", loginRequest(b, kPassword))) == 429;
        std::this_thread::sleep_for(1s);
    }
    stop = true;
    for (auto& t : attackers) t.join();
    const auto stopped = Clock::now();
    Session late;
    const double after = loginUntilIn(b, "127.0.0.1", late, "", 90s);
    const double lockedFor = after < 0 ? -1 : ms(Clock::now() - stopped);
    const Spread k = spread(known);
    std::printf(
        "brake: %ld wrong passwords from 127.0.0.1; the browser with its device cookie: "
        "%zu logins, max %.0f ms; new browsers held back %ld times; a new browser let in "
        "%.0f ms after the attack stopped\n",
        sent.load(), k.count, k.max, heldBack, lockedFor);
    check(allWithin(known, 5000), "brake: the browser that logged in before was kept out");
    check(lockedFor >= 0 && lockedFor <= 60000, "brake: kept out over 60 s after the attack");
}

// --- memory -----------------------------------------------------------------------------------

// A line of /proc/PID/status ("VmHWM", "VmRSS") in KiB.
long statusKiB(pid_t pid, const std::string& name) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::string(line).rfind(name + ":", 0) == 0) kib = std::atol(line + name.size() + 1);
    }
    std::fclose(f);
    return kib;
}

void memoryPhase(int seconds) {
    Bench b;
    const Session owner = ownerLogin(b, "memory");
    const long before = statusKiB(b.server().pid(), "VmRSS");
    // 40 clients at once, each a 1 MB document of 500 000 nested arrays, again and again.
    const std::string nested = std::string(500000, '[') + std::string(500000, ']');
    const std::string request = "PUT /api/settings?diff=1 HTTP/1.1\r\n" + b.host() +
                                "Cookie: " + owner.cookie + "\r\nX-CSRF-Token: " + owner.csrf +
                                "\r\nContent-Length: " + std::to_string(nested.size()) +
                                "\r\n\r\n" + nested;
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0};
    std::atomic<long> busy{0};
    std::vector<std::thread> clients;
    clients.reserve(40);
    for (int t = 0; t < 40; ++t) {
        clients.emplace_back([&, t] {
            while (!stop) {
                const int status = RawConnection::status(
                    ask(b, "127.0.6." + std::to_string(1 + t % 4), request, 10s));
                ++(status == 422 ? refused : busy);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : clients) t.join();
    const long peak = statusKiB(b.server().pid(), "VmHWM");
    const long after = statusKiB(b.server().pid(), "VmRSS");
    std::printf(
        "memory: 40 clients sending 1 MB documents of 500 000 nested arrays for %d s: "
        "%ld refused as too deep, %ld answered busy or not at all; server RSS %ld KiB "
        "before, %ld KiB after, peak %ld KiB\n",
        seconds, refused.load(), busy.load(), before, after, peak);
    check(peak < 200L * 1024, "memory: the server's peak RSS passed 200 MiB");
}

// --- vms ----------------------------------------------------------------------------------------

std::string onvifRequest(const Bench& b, long nonce) {
    const std::string body = sensor_test::signedEnvelope(
        kPassword, "vms-nonce-" + std::to_string(nonce),
        "<GetImagingSettings xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\"><VideoSourceToken>"
        "VideoSource1</VideoSourceToken></GetImagingSettings>");
    return "POST /onvif/imaging_service HTTP/1.1\r\n" + b.host() +
           "Content-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

void vmsPhase(int seconds) {
    Bench b;
    constexpr int kThreads = 10;
    constexpr int kPerThread = 50;  // requests per second each: 500 in all
    std::atomic<long> nonce{0};
    std::atomic<long> ok{0};
    std::atomic<long> refused{0};
    std::mutex timesMutex;
    std::vector<double> times;
    std::vector<std::thread> clients;
    clients.reserve(kThreads);
    const auto start = Clock::now();
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&] {
            auto c = std::make_unique<RawConnection>(b.port(), "127.0.5.1");
            std::vector<double> mine;
            for (long i = 0; i < static_cast<long>(seconds) * kPerThread; ++i) {
                std::this_thread::sleep_until(start +
                                              i * std::chrono::microseconds(1000000 / kPerThread));
                const auto sent = Clock::now();
                std::string a;
                if (c->send(onvifRequest(b, nonce++))) a = c->answer(5s);
                if (a.empty()) {  // closed while kept alive: a new connection, the same request
                    c = std::make_unique<RawConnection>(b.port(), "127.0.5.1");
                    if (c->send(onvifRequest(b, nonce++))) a = c->answer(5s);
                }
                if (RawConnection::status(a) == 200) {
                    ++ok;
                    mine.push_back(ms(Clock::now() - sent));
                } else {
                    if (refused++ == 0)
                        std::printf("vms: first refusal: %s\n", a.substr(0, 300).c_str());
                }
            }
            std::lock_guard<std::mutex> lock(timesMutex);
            times.insert(times.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : clients) t.join();
    const double rate = static_cast<double>(ok + refused) /
                        std::chrono::duration<double>(Clock::now() - start).count();
    const Spread s = spread(times);
    std::printf(
        "vms: %.0f authenticated ONVIF requests/s for %d s: %ld answered, %ld refused; "
        "p50 %.1f ms, p99 %.1f ms\n",
        rate, seconds, ok.load(), refused.load(), s.p50, s.p99);
    check(refused == 0, "vms: authenticated requests were refused");
}

}  // namespace

int main() {
    try {
        // Room for the clients' connections.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        const int seconds = envNumber("BENCH_HOSTILE_SECONDS", 15);
        const int vmsSeconds = envNumber("BENCH_HOSTILE_VMS_SECONDS", 60);
        const char* only = std::getenv("BENCH_HOSTILE_ONLY");
        const auto wanted = [only](const char* phase) {
            return only == nullptr || std::string(only) == phase;
        };
        if (wanted("slow")) slowPhase(seconds);
        if (wanted("stop")) stopPhase();
        if (wanted("crowd")) crowdPhase(seconds);
        if (wanted("keepalive")) keepAlivePhase(seconds);
        if (wanted("brake")) brakePhase(seconds);
        if (wanted("memory")) memoryPhase(seconds);
        if (wanted("vms")) vmsPhase(vmsSeconds);
        return g_failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::printf("ERROR OCCURRED: %s\n", e.what());
        return 1;
    }
}
