// Shell commands with a time limit. The command runs in its own process group so that the
// limit ends the shell and everything it started.
#include "technic/SyCommand.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SimulationHook.h"

extern char** environ;

namespace {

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

// Blocks until the child has ended, leaving it to be reaped.
void awaitEnd(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

// Whether the child ends within the limit; when not, its group is killed. A waiter thread blocks
// until the child ends and wakes the caller, who sleeps until then or until the limit: nothing
// polls.
bool endsWithin(pid_t pid, std::chrono::seconds limit) {
    std::mutex mutex;
    std::condition_variable woken;
    bool ended = false;
    std::thread waiter([&] {
        awaitEnd(pid);
        const std::lock_guard<std::mutex> guard(mutex);
        ended = true;
        woken.notify_one();
    });
    bool inTime = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        inTime = woken.wait_for(lock, limit, [&] { return ended; });
    }
    // Killing the group ends the child, and so the waiter.
    if (!inTime) kill(-pid, SIGKILL);
    waiter.join();
    return inTime;
}

// The exit status; -1 when the process was killed or ended by a signal.
int statusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int sy_system(const char* command, int seconds) {
    if (command == nullptr) return -1;
    // The simulation sees every command, and after a simulated power cut runs none.
    platform_hook::Simulation* simulation = platform_hook::current();
    if (simulation != nullptr && !simulation->shellCommand(command)) return -1;
    const pid_t pid = spawnShell(command);
    if (pid < 0) return -1;

    // Past the limit the group is killed; the shell is reaped only afterwards, so until then its
    // group id names its own group alone.
    const bool ended = seconds <= 0 || endsWithin(pid, std::chrono::seconds(seconds));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ended ? statusOf(status) : -1;
}
