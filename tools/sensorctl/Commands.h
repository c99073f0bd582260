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
// The options that --help and the manual page list (main reads them).
const std::vector<Option>& options();

// Runs one command line; false (with one error line printed) when it failed.
bool runLine(Session& session, const std::string& line);

// The rest of the --help text: what the tool does, its forms of invocation, an example.
struct UsageText {
    struct Form {
        const char* arguments;
        const char* meaning;
    };
    const char* summary;
    std::vector<Form> synopsis;
    const char* example;
};
const UsageText& usageText();

// The --help text: the forms of invocation, the options, then every command with an example.
void printUsage();

// The manual page in roff, made from the same tables as --help (Manual.cpp).
void printManual();

// Displays shared by several commands.
void showCalls(Session& session);
// Every scheme's file, or one; every record, or those of `keys`.
void showFiles(Session& session, int onlyScheme, const std::vector<u32>& keys);
bool showStyleSummary(Session& session, const std::string& document);

// The settings document commands (SettingsCommands.cpp).
bool cmdExport(Session& session, const Args& args);
bool cmdImport(Session& session, const Args& args);
bool cmdDiff(Session& session, const Args& args);

}  // namespace sensorctl
