#include "Output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Signals.h"

namespace sensorctl {

namespace {

// The log stays on the device's flash: once it would pass kLogBytes it is renamed to
// sensorctl.log.1 (the older ones moving up to .3, the oldest dropped) and a new one begun, as
// the library keeps its error log.
constexpr off_t kLogBytes = off_t{1} << 20;
constexpr int kOldLogs = 3;

struct Capture {
    std::mutex mutex;
    FILE* tool = nullptr;   // the original standard output while capturing
    FILE* stdio = nullptr;  // the C library's stdout before the capture (direct capture only)
    int readFd = -1;        // the pipe that standard output now writes into (with --verbose)
    int logFd = -1;
    std::mutex logMutex;  // the log's descriptor and size while it is written or rotated
    off_t logSize = 0;
    bool verbose = false;
    bool colour = false;  // verbose output keeps its colour codes
    std::string logPending, toolPending;
    std::string logPath;
    std::thread pump;
};

Capture& capture() {
    static Capture c;
    return c;
}

void writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Begins a new log, the current one becoming the first old one. Descriptor 1, which programs the
// controller starts write to, follows it when it was the log.
void rotateLog(Capture& c) {
    for (int n = kOldLogs; n > 1; --n) {
        const std::string older = c.logPath + "." + std::to_string(n - 1);
        std::rename(older.c_str(), (c.logPath + "." + std::to_string(n)).c_str());
    }
    std::rename(c.logPath.c_str(), (c.logPath + ".1").c_str());
    const int fresh =
        open(c.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fresh < 0) return;  // the old one is written on
    dup2(fresh, c.logFd);
    close(fresh);
    if (c.stdio != nullptr) dup2(c.logFd, STDOUT_FILENO);
    c.logSize = 0;
}

// Appends text to the log, rotating it first when the text would take it past its size.
void appendToLog(Capture& c, const std::string& text) {
    std::lock_guard<std::mutex> lock(c.logMutex);
    if (c.logSize > 0 && c.logSize + static_cast<off_t>(text.size()) > kLogBytes) rotateLog(c);
    writeAll(c.logFd, text);
    c.logSize += static_cast<off_t>(text.size());
}

// Moves what the pipe holds to the log (and the terminal); false at the end of the pipe.
// Called with the mutex held.
bool drainLocked(Capture& c) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(c.readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;  // EAGAIN: nothing more for now
        if (n == 0) return false;
        const std::string text(buffer, static_cast<size_t>(n));
        appendToLog(c, stripColour(text, c.logPending));
        if (c.verbose) {
            const std::string shown = c.colour ? text : stripColour(text, c.toolPending);
            std::fwrite(shown.data(), 1, shown.size(), c.tool);
            std::fflush(c.tool);
        }
    }
}

void drain() {
    Capture& c = capture();
    if (c.readFd < 0) return;
    std::lock_guard<std::mutex> lock(c.mutex);
    drainLocked(c);
}

// Keeps the pipe from filling while the tool waits (the worker thread writes too).
void pumpLoop(Capture& c) {
    for (;;) {
        pollfd wait{c.readFd, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) return;
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!drainLocked(c)) return;
    }
}

// The library's stdout without --verbose: its text goes straight to the log, colour codes
// removed, with no pipe and no thread between (the stream's own lock orders the writers).
ssize_t writeToLog(void* cookie, const char* data, size_t size) {
    auto& c = *static_cast<Capture*>(cookie);
    appendToLog(c, stripColour(std::string(data, size), c.logPending));
    return static_cast<ssize_t>(size);
}

bool captureDirectly(Capture& c) {
    cookie_io_functions_t functions{};
    functions.write = writeToLog;
    FILE* log = fopencookie(&c, "w", functions);
    if (log == nullptr) return false;
    // Programs the controller starts write to descriptor 1: into the log as well.
    if (dup2(c.logFd, STDOUT_FILENO) < 0) {
        std::fclose(log);
        return false;
    }
    std::setvbuf(log, nullptr, _IOLBF, 0);
    c.stdio = stdout;
    stdout = log;  // glibc's stdout is a variable that may be set
    return true;
}

}  // namespace

FILE* toolStream() {
    Capture& c = capture();
    return c.tool != nullptr ? c.tool : stdout;
}

void flushTool() {
    FILE* out = toolStream();
    if (std::fflush(out) != 0 && errno == EPIPE) endOnSignal(SIGPIPE);
}

void say(const char* format, ...) {
    drain();
    FILE* out = toolStream();
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    if (std::ferror(out) != 0 && errno == EPIPE) endOnSignal(SIGPIPE);
}

namespace {
std::atomic<bool> g_quiet{false};
}  // namespace

void setQuiet(bool quiet) {
    g_quiet = quiet;
}

void note(const char* format, ...) {
    if (g_quiet) return;
    drain();
    flushTool();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool captureLibraryOutput(const std::string& logPath, bool verbose) {
    Capture& c = capture();
    if (c.tool != nullptr) return true;
    c.logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (c.logFd < 0) return false;
    c.logPath = logPath;
    struct stat kept {};
    c.logSize = fstat(c.logFd, &kept) == 0 ? kept.st_size : 0;
    std::fflush(stdout);
    const int toolFd = dup(STDOUT_FILENO);
    if (toolFd < 0) return false;
    c.tool = fdopen(toolFd, "w");
    std::setvbuf(c.tool, nullptr, _IOLBF, 0);
    const char* noColour = std::getenv("NO_COLOR");
    c.verbose = verbose;
    c.colour = isatty(toolFd) != 0 && (noColour == nullptr || *noColour == '\0');
    if (!verbose) return captureDirectly(c);
    // With --verbose the lines reach the terminal too, in the order written: a pipe that a
    // pump thread empties into both.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    c.readFd = pipeFds[0];
    fcntl(c.readFd, F_SETFL, fcntl(c.readFd, F_GETFL) | O_NONBLOCK);
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[1]);
    c.pump = std::thread(pumpLoop, std::ref(c));
    return true;
}

void releaseLibraryOutput() {
    Capture& c = capture();
    if (c.tool == nullptr) return;
    std::fflush(stdout);
    std::fflush(c.tool);
    dup2(fileno(c.tool), STDOUT_FILENO);
    if (c.stdio != nullptr) {
        std::fclose(stdout);
        stdout = c.stdio;
        c.stdio = nullptr;
    } else {
        // The pipe's only writer went: the pump reads the rest and stops.
        c.pump.join();
        close(c.readFd);
        c.readFd = -1;
    }
    close(c.logFd);
    c.logFd = -1;
    std::fclose(c.tool);
    c.tool = nullptr;
}

const std::string& libraryLogPath() {
    return capture().logPath;
}

std::string stripColour(const std::string& text, std::string& pending) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (!pending.empty()) {
            pending += ch;
            const bool csi = pending.size() >= 2 && pending[1] == '[';
            // A sequence ends at its final letter; anything but "ESC [" is no colour code.
            if (pending.size() == 2 && !csi) {
                out += pending;
                pending.clear();
            } else if (csi && pending.size() > 2 && ch >= 0x40 && ch <= 0x7e) {
                pending.clear();
            }
            continue;
        }
        if (ch == '\33') {
            pending = ch;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace sensorctl
