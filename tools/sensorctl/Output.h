// Where sensorctl's text goes. The tool's answers go to the standard output the tool was started
// with; whatever the library writes to standard output (its fixed lines, traces, assertion
// reports) is captured and goes to a log file, and to the terminal as well with --verbose.
// Without --verbose it is written straight to the log, on the writer's thread.
// Colour codes reach only a terminal, and never when NO_COLOR is set.
#pragma once
#include <cstdio>
#include <string>

namespace sensorctl {

// One line (or more) of the tool's own output, after any library output written before it.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line about the run rather than its data (the device in use, echoed commands, verdicts,
// progress): to standard error, after the data written before it; nothing with quiet on.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// -q: notes are left out; data and errors still appear.
void setQuiet(bool quiet);
// The stream the tool's answers go to (the prompt uses it too).
FILE* toolStream();
// Flushes the tool's stream; a reader that went away ends the run (see Signals.h).
void flushTool();

// From now on the library's standard output goes to logPath (appended), and with `verbose`
// to the tool's stream too. False when the log cannot be opened.
bool captureLibraryOutput(const std::string& logPath, bool verbose);
// Standard output back to the tool's; what the library wrote until now is delivered first.
void releaseLibraryOutput();
// The log file in use, or "".
const std::string& libraryLogPath();

// Removes colour escape sequences (ESC [ ... letter); `pending` keeps a sequence cut between
// two calls.
std::string stripColour(const std::string& text, std::string& pending);

}  // namespace sensorctl
