// Debug level, assertion switch, traces and assertion reports.
#include "debug/SensorDebug.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "technic/QxFile.h"
#include "technic/QxLogger.h"

// The C library's assertion failure; declared here since <assert.h> omits it under NDEBUG.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((noreturn));

// Every trace point of every thread refreshes these without a lock; all accesses go through
// std::atomic_ref so that concurrent refreshes are not data races.
alignas(std::atomic_ref<int>::required_alignment) int g_nDebugLevel = 1;
alignas(std::atomic_ref<bool>::required_alignment) bool g_bEnAssert = false;

namespace {

constexpr const char* kSignFile = "/mnt/mtd/sign/Debug.sign";
constexpr const char* kErrorLog = "/mnt/mtd/log/SensorError.log";
constexpr const char* kAssertTag = "[sensor assert]";
constexpr int kAssertGate = 0;
constexpr int kAssertColour = 31;

struct LevelInfo {
    const char* tag;
    int gate;  // lowest debug level that shows the trace
    int colour;
};

const LevelInfo& levelInfo(sensor::debug::Level level) {
    static const LevelInfo dbg{"[sensor dbg]", 6, 0};
    static const LevelInfo info{"[sensor info]", 7, 0};
    static const LevelInfo warn{"[sensor warn]", 4, 0};
    static const LevelInfo err{"[sensor err]", 6, 0};
    switch (level) {
        case sensor::debug::Level::info:
            return info;
        case sensor::debug::Level::warn:
            return warn;
        case sensor::debug::Level::err:
            return err;
        case sensor::debug::Level::dbg:
            break;
    }
    return dbg;
}

int debugLevel() {
    return std::atomic_ref<int>(g_nDebugLevel).load(std::memory_order_relaxed);
}
bool assertEnabled() {
    return std::atomic_ref<bool>(g_bEnAssert).load(std::memory_order_relaxed);
}
void storeDebugValues(int level, bool enAssert) {
    std::atomic_ref<int>(g_nDebugLevel).store(level, std::memory_order_relaxed);
    std::atomic_ref<bool>(g_bEnAssert).store(enAssert, std::memory_order_relaxed);
}

// Formats into a text as long as the result needs (condition texts run to 808 characters).
std::string formatV(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

__attribute__((format(printf, 1, 2))) std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatV(format, args);
    va_end(args);
    return text;
}

// "file:%s fun:%s line:%d\n": the location as the error log receives it; the console line
// puts the tag and a blank in front.
std::string locationText(const char* file, const char* function, int line) {
    return formatText("file:%s fun:%s line:%d\n", file, function, line);
}

// One console block: colour opening, body, colour reset.
void writeConsole(int colour, const std::string& body) {
    const std::string block = formatText("\33[%dm\33[%dm", 0, colour) + body + "\33[0m";
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
}

// One logger for one block; it exists only while the block writes its entries.
void writeErrorLog(const char* tag, std::initializer_list<const std::string*> entries) {
    QxLogger logger;
    logger.init(kErrorLog, 10240, 3);
    for (const std::string* entry : entries) logger.writeLog(tag, entry->c_str());
}

}  // namespace

void updateDebugLevel() {
    if (access(kSignFile, F_OK) != 0) {
        storeDebugValues(1, false);
        return;
    }
    QxFile file;
    if (!file.open(kSignFile)) return;  // unreadable: keep the last values
    const std::string levelLine = QxFile::ReadOneLine(file.getFileHandle());
    const std::string assertLine = QxFile::ReadOneLine(file.getFileHandle());
    file.close();
    const int level = levelLine.empty() ? 1 : std::atoi(levelLine.c_str());
    const bool enAssert = !assertLine.empty() && std::atoi(assertLine.c_str()) != 0;
    storeDebugValues(level, enAssert);
}

namespace sensor::debug {

void trace(const char* file, const char* function, std::uint32_t point, const char* format, ...) {
    const int line = static_cast<int>(point & 0xfffffU);
    const auto level = static_cast<Level>(point >> 20U & 3U);
    const bool withLocation = (point >> 22U & 1U) != 0;
    const int colour = static_cast<int>(point >> 24U) - 1;
    updateDebugLevel();
    const LevelInfo& info = levelInfo(level);
    if (debugLevel() < info.gate) return;

    va_list args;
    va_start(args, format);
    const std::string message = formatV(format, args);
    va_end(args);

    const std::string location = locationText(file, function, line);
    const std::string body =
        withLocation ? std::string(info.tag) + " " + location + message : message;
    writeConsole(colour < 0 ? info.colour : colour, body);
    if (level == Level::warn) writeErrorLog(info.tag, {&location, &message});
}

void assertReport(const char* condition, const char* file, const char* function,
                  const char* signature, int line, const char* detailFormat, ...) {
    updateDebugLevel();
    if (debugLevel() >= kAssertGate) {
        const std::string location = locationText(file, function, line);
        const std::string failed = formatText("%s   ~~~Assertion failed.\n", condition);
        writeConsole(kAssertColour, std::string(kAssertTag) + " " + location + failed);
        writeErrorLog(kAssertTag, {&location, &failed});
    }

    updateDebugLevel();
    if (debugLevel() >= kAssertGate) {
        va_list args;
        va_start(args, detailFormat);
        const std::string detail = formatV(detailFormat, args);
        va_end(args);
        writeConsole(kAssertColour, detail);
        writeErrorLog(kAssertTag, {&detail});
    }

    if (assertEnabled()) __assert_fail("bRet", file, static_cast<unsigned>(line), signature);
}

void printLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatV(format, args);
    va_end(args);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace sensor::debug
