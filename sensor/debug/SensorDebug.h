// The one diagnostics facility: debug level and assertion switch refreshed from the debug sign
// file, traces gated by level, assertion reports on the console and in the error log.
#pragma once

#include <cstdint>

#include "SensorApi.h"

extern SENSOR_API int g_nDebugLevel;  // 1 by default
extern SENSOR_API bool g_bEnAssert;   // false by default

// Refreshes g_nDebugLevel and g_bEnAssert from "/mnt/mtd/sign/Debug.sign".
SENSOR_API void updateDebugLevel();

namespace sensor::debug {

enum class Level { dbg, info, warn, err };

// A trace point's level, location line, colour (-1: the level's own) and source line in one
// word, so that a trace call sets up four arguments besides its format's.
constexpr std::uint32_t tracePoint(Level level, bool withLocation, int colour, int line) {
    return static_cast<std::uint32_t>(line) | static_cast<std::uint32_t>(level) << 20U |
           (withLocation ? 1U : 0U) << 22U | static_cast<std::uint32_t>(colour + 1) << 24U;
}

// A trace of `function` in `file` at `point` (tracePoint: colour 0 to 254, line below 2^20).
void trace(const char* file, const char* function, std::uint32_t point, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Reports a failed condition (its source text verbatim) with a detail line; aborts the
// process through the standard assertion failure when the assertion switch is on.
void assertReport(const char* condition, const char* file, const char* function,
                  const char* signature, int line, const char* detailFormat, ...)
    __attribute__((format(printf, 6, 7)));

// One of the fixed lines some operations print on standard output whatever the debug level
// (no level gate, no colour, no location line).
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where a trace or report says it comes from: the file F and the function N of its location
// line, and the full signature the abort hands to the C library. F is one of the four names
// below, whatever file or folder the code sits in; N and the signature are those of the
// library's operation that the code runs for, also inside the helpers and lambdas it calls.
struct Operation {
    const char* file;
    const char* name;
    const char* signature;
};

// Whether two signatures are the same apart from blanks (compilers space them differently).
constexpr bool sameSignature(const char* a, const char* b) {
    while (true) {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        if (*a == '\0' || *b == '\0') return *a == *b;
        if (*a++ != *b++) return false;
    }
}
constexpr bool sameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace sensor::debug

// The file names the diagnostics print, one per family of operations.
namespace sensor::debug::files {
inline constexpr char ISensorController[] = "ISensorController.cpp";  // the controller's members
inline constexpr char sensor[] = "sensor.cpp";              // system configuration, show flag
inline constexpr char SensorFile[] = "SensorFile.cpp";      // style documents and stored files
inline constexpr char SensorKeyVal[] = "SensorKeyVal.cpp";  // parameter text and correction
}  // namespace sensor::debug::files

// Names the file every operation of this source file reports: SNS_DIAG_FILE(SensorFile).
#define SNS_DIAG_FILE(name)                                                         \
    namespace {                                                                     \
    [[maybe_unused]] constexpr const char* sns_file = ::sensor::debug::files::name; \
    }

// Opens an operation at its entry point: the traces and reports below it, and those of the
// helpers it hands sns_op to, name this function. Helpers take `const Operation& sns_op`;
// lambdas capture it. A trace point without an operation in scope does not compile.
#define SNS_OPERATION()                         \
    const ::sensor::debug::Operation sns_op {   \
        sns_file, __func__, __PRETTY_FUNCTION__ \
    }

// The same for an operation whose work is also done by internal functions on another entry (a
// parsed document instead of its text): `op` is a constant Operation those functions report
// with, checked here at compile time against this function's file, name and signature.
#define SNS_OPERATION_IS(op)                                                               \
    static_assert(::sensor::debug::sameName((op).file, sns_file) &&                        \
                      ::sensor::debug::sameName((op).name, __func__) &&                    \
                      ::sensor::debug::sameSignature((op).signature, __PRETTY_FUNCTION__), \
                  "the operation constant must name this function");                       \
    [[maybe_unused]] const ::sensor::debug::Operation& sns_op = (op)

#define SNS_TRACE_AT(level, withLocation, colour, ...)                                  \
    ::sensor::debug::trace(sns_op.file, sns_op.name,                                    \
                           ::sensor::debug::tracePoint(::sensor::debug::Level::level,   \
                                                       withLocation, colour, __LINE__), \
                           __VA_ARGS__)

// A trace at level dbg, info, warn or err: SNS_TRACE(dbg, "x(%d)\n", x).
#define SNS_TRACE(level, ...) SNS_TRACE_AT(level, true, -1, __VA_ARGS__)
// The same without the location line.
#define SNS_TRACE_NOLOC(level, ...) SNS_TRACE_AT(level, false, -1, __VA_ARGS__)
// The same in another colour code.
#define SNS_TRACE_COLOR(level, colour, ...) SNS_TRACE_AT(level, true, colour, __VA_ARGS__)

// An assertion report on a condition text with a detail format: reported when ok is false.
// Trace and report texts are fixed: hosts and their log filters know them as they are. A
// condition text may name an exported function whose work an internal step now does, or a
// variable the code no longer has; a trace may keep a misspelling. Never "fix" one: each text
// that looks wrong is marked "Kept as hosts see it:" where it stands.
// SNS_ASSERT(x == 0, "SNS_SUCCESS == f(x)", "x(%d)\n", x); no detail: "".
#define SNS_ASSERT(ok, conditionText, ...)                                          \
    do {                                                                            \
        if (!(ok)) {                                                                \
            ::sensor::debug::assertReport(conditionText, sns_op.file, sns_op.name,  \
                                          sns_op.signature, __LINE__, __VA_ARGS__); \
        }                                                                           \
    } while (0)
