// A sensorctl serve process for the tests and the load benchmark: started on a device root
// with port 0, its address read from the first line of its standard output, stopped by a
// signal with a bounded wait.
#pragma once
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

extern char** environ;

namespace sensor_test {

using namespace std::chrono_literals;

// One `sensorctl --root ROOT serve --listen 127.0.0.1:0` process.
class ServerProcess {
  public:
    // `launcher` (an emulator, or "") starts `tool`; the password goes in SENSORCTL_PASSWORD.
    ServerProcess(const std::string& launcher, const std::string& tool, const std::string& root,
                  const std::string& password) {
        int out[2];
        if (pipe(out) != 0) return;
        const std::string command = "exec " + launcher + " '" + tool + "' --root '" + root +
                                    "' --sleep-scale 0.01 serve --listen 127.0.0.1:0 "
                                    "2>/dev/null";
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
        static const std::regex announced(R"(^serving on http://127\.0\.0\.1:([0-9]+)/$)");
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

}  // namespace sensor_test
