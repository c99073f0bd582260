#include "Output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Signals.h"

namespace sensorctl {

namespace {

struct Capture {
    std::mutex mutex;
    FILE* tool = nullptr;  // the original standard output while capturing
    int readFd = -1;       // the pipe that standard output now writes into
    int logFd = -1;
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
        writeAll(c.logFd, stripColour(text, c.logPending));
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

bool captureLibraryOutput(const std::string& logPath, bool verbose) {
    Capture& c = capture();
    if (c.readFd >= 0) return true;
    c.logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (c.logFd < 0) return false;
    int pipeFds[2];
    std::fflush(stdout);
    const int toolFd = dup(STDOUT_FILENO);
    if (toolFd < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    c.tool = fdopen(toolFd, "w");
    std::setvbuf(c.tool, nullptr, _IOLBF, 0);
    const char* noColour = std::getenv("NO_COLOR");
    c.verbose = verbose;
    c.colour = isatty(toolFd) != 0 && (noColour == nullptr || *noColour == '\0');
    c.logPath = logPath;
    c.readFd = pipeFds[0];
    fcntl(c.readFd, F_SETFL, fcntl(c.readFd, F_GETFL) | O_NONBLOCK);
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[1]);
    c.pump = std::thread(pumpLoop, std::ref(c));
    return true;
}

void releaseLibraryOutput() {
    Capture& c = capture();
    if (c.readFd < 0) return;
    std::fflush(stdout);
    std::fflush(c.tool);
    // The pipe's only writer goes: the pump reads the rest and stops.
    dup2(fileno(c.tool), STDOUT_FILENO);
    c.pump.join();
    close(c.readFd);
    close(c.logFd);
    c.readFd = c.logFd = -1;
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
