// The one diagnostics facility: debug level and assertion switch refreshed from the debug sign
// file, traces gated by level, assertion reports on the console and in the error log.
#pragma once

#include "SensorApi.h"

extern SENSOR_API int g_nDebugLevel;  // 1 by default
extern SENSOR_API bool g_bEnAssert;   // false by default

// Refreshes g_nDebugLevel and g_bEnAssert from "/mnt/mtd/sign/Debug.sign".
SENSOR_API void updateDebugLevel();

namespace sensor_debug {

enum class Level { dbg, info, warn, err };

// Level's default colour: -1.
void trace(Level level, bool withLocation, int colour, const char* file, const char* function,
           int line, const char* format, ...) __attribute__((format(printf, 7, 8)));

// Reports a failed condition (its source text verbatim) with a detail line; aborts the
// process through the standard assertion failure when the assertion switch is on.
void assertReport(const char* condition, const char* file, const char* function,
                  const char* signature, int line, const char* detailFormat, ...)
    __attribute__((format(printf, 6, 7)));

// One of the fixed lines some operations print on standard output whatever the debug level
// (no level gate, no colour, no location line).
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The file name without its folders, as the location line prints it.
constexpr const char* baseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') name = p + 1;
    }
    return name;
}

}  // namespace sensor_debug

#define SNS_TRACE_AT(level, withLocation, colour, ...)                        \
    ::sensor_debug::trace(::sensor_debug::Level::level, withLocation, colour, \
                          ::sensor_debug::baseName(__FILE__), __func__, __LINE__, __VA_ARGS__)

// A trace at level dbg, info, warn or err: SNS_TRACE(dbg, "x(%d)\n", x).
#define SNS_TRACE(level, ...) SNS_TRACE_AT(level, true, -1, __VA_ARGS__)
// The same without the location line.
#define SNS_TRACE_NOLOC(level, ...) SNS_TRACE_AT(level, false, -1, __VA_ARGS__)
// The same in another colour code.
#define SNS_TRACE_COLOR(level, colour, ...) SNS_TRACE_AT(level, true, colour, __VA_ARGS__)

// An assertion report on a condition text with a detail format: reported when ok is false.
// SNS_ASSERT(x == 0, "SNS_SUCCESS == f(x)", "x(%d)\n", x); no detail: "".
#define SNS_ASSERT(ok, conditionText, ...)                                                      \
    do {                                                                                        \
        if (!(ok)) {                                                                            \
            ::sensor_debug::assertReport(conditionText, ::sensor_debug::baseName(__FILE__),     \
                                         __func__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__); \
        }                                                                                       \
    } while (0)
