// A sensorctl serve process for the tests and the load benchmarks: started on a device root
// with port 0, its address read from the first line of its standard output, stopped by a
// signal with a bounded wait; and raw connections to it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

extern char** environ;

namespace sensor_test {

using namespace std::chrono_literals;

// One `sensorctl --root ROOT serve --listen 127.0.0.1:0 --rtsp-listen 127.0.0.1:0` process.
class ServerProcess {
  public:
    // `launcher` (an emulator, or "") starts `tool`; the password goes in SENSORCTL_PASSWORD;
    // `serveArguments` follow the listen address (e.g. the TLS files); `sleepScale` scales the
    // simulated waits (quick by default, "1" for the camera's own).
    ServerProcess(const std::string& launcher, const std::string& tool, const std::string& root,
                  const std::string& password, const std::string& serveArguments = "",
                  const std::string& sleepScale = "0.01") {
        int out[2];
        if (pipe(out) != 0) return;
        const std::string command = "exec " + launcher + " '" + tool + "' --root '" + root +
                                    "' --sleep-scale " + sleepScale +
                                    " serve --listen 127.0.0.1:0 --rtsp-listen 127.0.0.1:0 " +
                                    serveArguments + " 2>/dev/null";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        setenv("SENSORCTL_PASSWORD", password.c_str(), 1);
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&m_pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            m_pid = -1;
        }
        unsetenv("SENSORCTL_PASSWORD");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
        m_firstLine = readLine(60s);
        std::smatch match;
        static const std::regex announced(R"(^serving on https?://127\.0\.0\.1:([0-9]+)/$)");
        if (std::regex_match(m_firstLine, match, announced)) m_port = std::stoi(match[1]);
    }
    ~ServerProcess() {
        if (m_pid > 0) stop();
        if (m_out >= 0) close(m_out);
    }

    // Sends the signal and waits (bounded) for the exit; the exit status, -1 if it did not end.
    int stop(int signal = SIGTERM) {
        if (m_pid <= 0) return -1;
        kill(m_pid, signal);
        int status = 0;
        for (int i = 0; i < 600; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return -1;
    }
    // What the process wrote on standard output after its first line (read after stop()).
    std::string rest() { return readAll(); }

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }  // the tool itself (the shell execs it)
    const std::string& firstLine() const { return m_firstLine; }

  private:
    std::string readLine(std::chrono::milliseconds limit) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char ch = 0;
            if (read(m_out, &ch, 1) != 1) break;
            if (ch == '\n') return line;
            line += ch;
        }
        return line;
    }
    std::string readAll() {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(m_out, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_firstLine;
};

// A raw TCP connection to the server from a chosen loopback address (127.0.x.y), for requests
// no client library sends (half a request, no Content-Length), for connections that only sit
// there and for many clients on many addresses.
class RawConnection {
  public:
    RawConnection(int port, const std::string& from = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection() {
        if (m_fd >= 0) close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return m_fd >= 0; }
    bool send(const std::string& text) {
        return m_fd >= 0 && ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(text.size());
    }
    // What arrives within `limit`, until the peer closes or `until` appears.
    std::string receive(std::chrono::milliseconds limit, const std::string& until = "") {
        std::string text;
        text.swap(m_rest);
        const auto end = std::chrono::steady_clock::now() + limit;
        while ((until.empty() || text.find(until) == std::string::npos) && readOnce(text, end)) {
        }
        return text;
    }
    // One whole answer (headers and a body of its Content-Length) within `limit`; "" if none.
    // What follows it stays for the next call.
    std::string answer(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string text;
        text.swap(m_rest);
        std::size_t head = std::string::npos;
        while ((head = text.find("\r\n\r\n")) == std::string::npos) {
            if (!readOnce(text, end)) return "";
        }
        static const std::regex length(R"(\r\nContent-Length: *([0-9]+))", std::regex::icase);
        std::smatch match;
        const std::string headers = text.substr(0, head);
        const std::size_t size =
            std::regex_search(headers, match, length) ? std::stoul(match[1]) : 0;
        while (text.size() < head + 4 + size) {
            if (!readOnce(text, end)) return "";
        }
        m_rest = text.substr(head + 4 + size);
        return text.substr(0, head + 4 + size);
    }
    // The status of an answer's text, 0 for none.
    static int status(const std::string& answer) {
        return answer.size() > 12 && answer.compare(0, 5, "HTTP/") == 0
                   ? std::atoi(answer.c_str() + 9)
                   : 0;
    }
    int fd() const { return m_fd; }

  private:
    // Appends what one read gives before `end`; false once the peer closed or time is up.
    bool readOnce(std::string& text, std::chrono::steady_clock::time_point end) {
        while (m_fd >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            text.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    }

    int m_fd = -1;
    std::string m_rest;
};

}  // namespace sensor_test
