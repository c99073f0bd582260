// The commands of sensorctl: one table, used for dispatch, help and suggestions.
#pragma once
#include <string>
#include <vector>

#include "Session.h"

namespace sensorctl {

using Args = std::vector<std::string>;

struct Command {
    const char* name;   // one or two words ("zoom in")
    const char* usage;  // its arguments
    const char* help;
    const char* example;  // a full command line
    bool (*run)(Session& session, const Args& args);
};

const std::vector<Command>& commands();

struct Option {
    const char* name;   // "--root"
    const char* value;  // what follows it ("DIR"), or ""
    const char* help;
};
// The options that --help lists (main reads them).
const std::vector<Option>& options();

// Runs one command line; false (with one error line printed) when it failed.
bool runLine(Session& session, const std::string& line);

// The --help text: options, then every command with an example.
void printUsage();

// Displays shared by several commands.
void showCalls(Session& session);
// Every scheme's file, or one; every record, or those of `keys`.
void showFiles(Session& session, int onlyScheme, const std::vector<u32>& keys);
bool showStyleSummary(Session& session, const std::string& document);

}  // namespace sensorctl
