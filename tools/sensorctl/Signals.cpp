#include "Signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "sim/DeviceNamespace.h"

namespace sensorctl {

namespace {

struct Ending {
    std::mutex mutex;
    std::string folder;
    bool terminalSaved = false;
    termios terminal{};
    std::function<void(int)> handler;
    std::atomic<bool> catching{false};
    std::atomic<bool> interrupted{false};
    int wake[2] = {-1, -1};  // a byte in the pipe while an interrupt is pending
};

Ending& ending() {
    static Ending e;
    return e;
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

// An interrupt: pending, and the pipe readable until it is taken.
void raiseInterrupt() {
    Ending& e = ending();
    if (!e.interrupted.exchange(true) && write(e.wake[1], "i", 1) < 0) {
    }
}

}  // namespace

void handleEndingSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    if (pipe2(ending().wake, O_CLOEXEC | O_NONBLOCK) != 0) ending().wake[0] = -1;
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            while (sigwait(&set, &signal) != 0) {
            }
            if (signal == SIGINT && ending().catching.load()) {
                raiseInterrupt();
                continue;
            }
            std::function<void(int)> handler;
            {
                std::lock_guard<std::mutex> lock(ending().mutex);
                handler.swap(ending().handler);
            }
            if (!handler) endOnSignal(signal);
            handler(signal);
        }
    }).detach();
}

void catchInterrupt(bool on) {
    ending().catching.store(on);
}

bool interruptPending() {
    return ending().interrupted.load();
}

bool takeInterrupt() {
    Ending& e = ending();
    char byte = 0;
    while (read(e.wake[0], &byte, 1) > 0) {
    }
    return e.interrupted.exchange(false);
}

int interruptFd() {
    return ending().wake[0];
}

void removeOnSignal(const std::string& folder) {
    std::lock_guard<std::mutex> lock(ending().mutex);
    ending().folder = folder;
}

void onEndingSignal(std::function<void(int)> handler) {
    std::lock_guard<std::mutex> lock(ending().mutex);
    ending().handler = std::move(handler);
}

void restoreTerminalOnSignal(bool on) {
    Ending& e = ending();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.terminalSaved = on && tcgetattr(STDIN_FILENO, &e.terminal) == 0;
}

void endOnSignal(int signal) {
    Ending& e = ending();
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        if (e.terminalSaved) {
            tcsetattr(STDIN_FILENO, TCSANOW, &e.terminal);
            if (write(STDERR_FILENO, "\n", 1) < 0) {
            }
        }
        if (!e.folder.empty()) {
            // Inside the device's namespace its binds keep the folder busy: the remover
            // forked before takes it away from outside.
            device_ns::removeNow();
            std::error_code ignored;
            std::filesystem::remove_all(e.folder, ignored);
        }
    }
    // The default action of the signal ends the process with the usual status.
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace sensorctl
