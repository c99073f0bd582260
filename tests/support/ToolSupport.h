// Command lines the tests run through the shell: a word quoted for it, and a run's exit status
// with its standard output.
#pragma once
#include <string>

namespace sensor_test {

struct ToolRun {
    int status;  // the exit status; -1 when the command could not run or did not exit
    std::string output;
};

// The word in single quotes, as one shell word whatever it holds.
std::string shellQuote(const std::string& word);

// Runs the command with /bin/sh and reads its standard output to the end.
ToolRun runShell(const std::string& command);

}  // namespace sensor_test
