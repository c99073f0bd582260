// Load run of sensorctl serve on loopback: 32 clients at once for 10 s against each endpoint,
// with kept-alive connections, beside the fixed answer of GET /api/ping (the transport floor:
// the same server, session check and JSON reply, no device work). Prints p50 and p99 latency
// and throughput per endpoint and the ratios to the floor; any failed request is an error.
//
// Then the set latency of one client alone and beside 8 MJPEG clients at 15 frames/s.
//
// BENCH_SERVE_SECONDS and BENCH_SERVE_CLIENTS change the run, BENCH_SERVE_ONLY=parameters (or
// status, style, streams) runs the floor and that part only; --benchmark_* arguments (from
// scripts/bench.sh) are ignored.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/ServeSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench password";

struct Endpoint {
    const char* name;  // as the ratio lines name it
    const char* method;
    const char* path;
};

struct Result {
    std::vector<double> micros;
    long errors = 0;
    double seconds = 0;
};

int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

double percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

Result load(int port, const std::string& cookie, const std::string& csrf, const Endpoint& e,
            int clients, int seconds) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::atomic<long> errors{0};
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(10);
            const httplib::Headers headers = {{"Cookie", cookie}, {"X-CSRF-Token", csrf}};
            int n = 0;
            while (Clock::now() < until) {
                // Two values in turn, so every set reaches the ISP.
                const std::string body = R"({"parameters": [{"key": 34, "value": )" +
                                         std::to_string(40 + (n++ + i) % 2) + "}]}";
                const auto sent = Clock::now();
                const auto answer = std::string(e.method) == "GET"
                                        ? client.Get(e.path, headers)
                                        : client.Post(e.path, headers, body, "application/json");
                const double us =
                    std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
                if (!answer || answer->status != 200) {
                    if (errors++ == 0) {
                        std::printf(
                            "first failure: %s %s: %s\n", e.method, e.path,
                            answer ? (std::to_string(answer->status) + " " + answer->body).c_str()
                                   : httplib::to_string(answer.error()).c_str());
                    }
                } else {
                    times[static_cast<std::size_t>(i)].push_back(us);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    Result r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.errors = errors;
    for (auto& t : times) r.micros.insert(r.micros.end(), t.begin(), t.end());
    std::sort(r.micros.begin(), r.micros.end());
    return r;
}

// MJPEG clients that read every frame until stop(): the frames that came.
class StreamReaders {
  public:
    StreamReaders(int port, const std::string& cookie, int count, const std::string& query) {
        m_threads.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, port, cookie, query] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(10);
                std::string tail;  // a boundary may span two reads
                client.Get("/api/stream.mjpg" + query, {{"Cookie", cookie}},
                           [&](const char* data, std::size_t size) {
                               tail.append(data, size);
                               for (std::size_t at = 0;
                                    (at = tail.find("--frame\r\n", at)) != std::string::npos;
                                    ++at) {
                                   ++m_frames;
                               }
                               tail.erase(0, tail.size() > 8 ? tail.size() - 8 : 0);
                               return !m_stop.load();
                           });
            });
        }
    }
    ~StreamReaders() { stop(); }
    StreamReaders(const StreamReaders&) = delete;
    StreamReaders& operator=(const StreamReaders&) = delete;
    long stop() {
        m_stop = true;
        for (auto& t : m_threads) {
            if (t.joinable()) t.join();
        }
        return m_frames.load();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_frames{0};
    std::vector<std::thread> m_threads;
};

// The set latency of one client alone and beside 8 MJPEG clients at 15 frames/s (1280x720)
// that read every frame, in turns of a second each, so that both meet the same machine: the
// streams render on the server's workers without the controller's lock, so the sets should
// slow by at most 10 %. The failed requests.
long setsBesideStreams(int port, const std::string& cookie, const std::string& csrf, int seconds) {
    constexpr int kStreams = 8;
    constexpr int kFps = 15;
    const Endpoint sets{"parameters", "POST", "/api/parameters"};
    Result alone;
    Result beside;
    long frames = 0;
    double streamSeconds = 0;
    for (int round = 0; round < seconds; ++round) {
        Result a = load(port, cookie, csrf, sets, 1, 1);
        alone.micros.insert(alone.micros.end(), a.micros.begin(), a.micros.end());
        alone.errors += a.errors;
        StreamReaders readers(port, cookie, kStreams, "?size=1280x720&fps=" + std::to_string(kFps));
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the streams run
        Result b = load(port, cookie, csrf, sets, 1, 1);
        beside.micros.insert(beside.micros.end(), b.micros.begin(), b.micros.end());
        beside.errors += b.errors;
        frames += readers.stop();
        streamSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::sort(alone.micros.begin(), alone.micros.end());
    std::sort(beside.micros.begin(), beside.micros.end());
    const double p50Alone = percentile(alone.micros, 0.50);
    const double p50Beside = percentile(beside.micros, 0.50);
    std::printf(
        "POST /api/parameters, 1 client: p50 %.0f us alone, %.0f us beside %d MJPEG "
        "streams (1280x720, %.1f frames/s each)\n",
        p50Alone, p50Beside, kStreams, static_cast<double>(frames) / kStreams / streamSeconds);
    std::printf(
        "ratio sets_beside_streams/sets: %.3f (set p50 beside %d MJPEG clients at %d "
        "frames/s / set p50 alone, 1 client, in turns; goal <= 1.10)\n",
        p50Alone > 0 ? p50Beside / p50Alone : 0.0, kStreams, kFps);
    return alone.errors + beside.errors;
}

}  // namespace

int run() {
    const int seconds = envNumber("BENCH_SERVE_SECONDS", 10);
    const int clients = envNumber("BENCH_SERVE_CLIENTS", 32);
    std::string root = (fs::temp_directory_path() / "sensor-bench-serve-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) return 1;
    fs::copy(SENSOR_SAMPLE_DEVICE, root, fs::copy_options::recursive);
    int status = 0;
    {
        sensor_test::ServerProcess server("", SENSORCTL_PATH, root, kPassword);
        if (server.port() <= 0) {
            std::printf("ERROR OCCURRED: no server (%s)\n", server.firstLine().c_str());
            return 1;
        }
        httplib::Client client("127.0.0.1", server.port());
        const auto login = client.Post(
            "/api/login", nlohmann::json{{"user", "admin"}, {"password", kPassword}}.dump(),
            "application/json");
        if (!login || login->status != 200) {
            std::printf("ERROR OCCURRED: login failed\n");
            return 1;
        }
        const std::string setCookie = login->get_header_value("Set-Cookie");
        const std::string cookie = setCookie.substr(0, setCookie.find(';'));
        const std::string csrf = nlohmann::json::parse(login->body)["csrf"];

        const Endpoint endpoints[] = {{"floor", "GET", "/api/ping"},
                                      {"status", "GET", "/api/status"},
                                      {"style", "GET", "/api/style"},
                                      {"parameters", "POST", "/api/parameters"}};
        std::printf("%d clients, %d s per endpoint, kept-alive connections on 127.0.0.1\n", clients,
                    seconds);
        std::printf("%-22s %9s %7s %9s %9s %9s\n", "endpoint", "requests", "errors", "req/s",
                    "p50 us", "p99 us");
        double floorP50 = 0;
        long errors = 0;
        std::vector<std::pair<std::string, double>> ratios;
        const char* only = std::getenv("BENCH_SERVE_ONLY");  // one endpoint, for profiling
        for (const Endpoint& e : endpoints) {
            if (only != nullptr && std::string(e.name) != "floor" && std::string(e.name) != only) {
                continue;
            }
            Result r = load(server.port(), cookie, csrf, e, clients, seconds);
            const double p50 = percentile(r.micros, 0.50);
            const double p99 = percentile(r.micros, 0.99);
            std::printf("%-4s %-17s %9zu %7ld %9.0f %9.0f %9.0f\n", e.method, e.path,
                        r.micros.size(), r.errors, static_cast<double>(r.micros.size()) / r.seconds,
                        p50, p99);
            errors += r.errors;
            if (std::string(e.name) == "floor") {
                floorP50 = p50;
            } else if (floorP50 > 0) {
                ratios.emplace_back(e.name, p50 / floorP50);
            }
        }
        if (only == nullptr || std::string(only) == "streams") {
            errors += setsBesideStreams(server.port(), cookie, csrf, seconds);
        }
        for (const auto& [name, ratio] : ratios) {
            std::printf("ratio %s/floor: %.2f (%s p50 / GET /api/ping p50, 32 clients)\n",
                        name.c_str(), ratio, name.c_str());
        }
        if (errors != 0) {
            std::printf("ERROR OCCURRED: %ld failed requests\n", errors);
            status = 1;
        }
        if (server.stop() != 0) {
            std::printf("ERROR OCCURRED: the server did not end with status 0\n");
            status = 1;
        }
    }
    fs::remove_all(root);
    return status;
}

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::printf("ERROR OCCURRED: %s\n", e.what());
        return 1;
    }
}
