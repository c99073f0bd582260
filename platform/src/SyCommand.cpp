// Shell commands with a time limit. The command runs in its own process group so that the
// limit ends the shell and everything it started.
#include "technic/SyCommand.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "Medium.h"
#include "sim/PlatformSim.h"

extern char** environ;

namespace {

std::mutex g_commandsMutex;
std::vector<std::string> g_commands;

void record(const char* command) {
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    g_commands.emplace_back(command);
}

pid_t spawnShell(const char* command) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command),
                    nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

// The exit status; -1 when the process was killed or ended by a signal.
int statusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

namespace platform_sim {

std::vector<std::string> shellCommands() {
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    return g_commands;
}

void clearShellCommands() {
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    g_commands.clear();
}

}  // namespace platform_sim

int sy_system(const char* command, int seconds) {
    if (command == nullptr) return -1;
    // After a simulated power cut the process changes nothing more on the medium.
    if (medium::modelStep() != medium::Step::done) return -1;
    record(command);
    const pid_t pid = spawnShell(command);
    if (pid < 0) return -1;

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, seconds > 0 ? WNOHANG : 0);
        if (done == pid) return statusOf(status);
        if (done < 0 && errno != EINTR) return -1;
        if (seconds > 0 && clock::now() >= deadline) break;
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}
