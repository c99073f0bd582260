// The commands of sensorctl: one table, used for dispatch, help and suggestions.
#pragma once
#include <string>
#include <vector>

#include "Session.h"

namespace sensorctl {

using Args = std::vector<std::string>;

// A count of words without limit.
constexpr int kAnyNumber = -1;

struct Command {
    const char* name;   // one or two words ("zoom in")
    const char* usage;  // its arguments
    // How many words it takes after its name, not counting its own --flags (and --size's
    // value): runLine refuses any other number, and the arguments of sensorctl are split
    // into commands by them (splitCommands).
    int fewestWords;
    int mostWords;  // or kAnyNumber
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

// Runs one command line; false (with one error line printed) when it failed. A line with
// --help among its words shows that command's help instead.
bool runLine(Session& session, const std::string& line);

// The command lines sensorctl's arguments stand for. An argument that holds a blank is one
// whole command line (the quoted form: sensorctl "set 34 60" "flush"); otherwise a command
// name begins a command that takes the words after it, up to the most its row allows
// (sensorctl set brightness 60 flush: "set brightness 60", "flush"). False when there are
// none.
bool splitCommands(const std::vector<std::string>& arguments, std::vector<std::string>& lines);

// Whether the line asks for help only (help, or a command with --help): it needs no device.
bool isHelpLine(const std::string& line);

// One command's usage, help and example.
void showCommandHelp(const Command& command);

// The rest of the --help text: what the tool does, its forms of invocation, an example.
struct UsageText {
    struct Form {
        const char* arguments;
        const char* meaning;
    };
    const char* summary;
    std::vector<Form> synopsis;
    const char* example;
    const char* serving;  // what serve offers besides its options
    const char* words;    // how the arguments become commands
};
const UsageText& usageText();

// The --help text: the forms of invocation, the options, every command with an example, then
// the options of `serve` (its table lives with the server; none for the help command).
void printUsage(const std::vector<Option>& serveOptions = {});

// --version: the tool's release and the path and build id of the library it runs (Version.cpp).
void printVersion();

// The manual page in roff, made from the same tables as --help (Manual.cpp).
void printManual(const std::vector<Option>& serveOptions);

// Displays shared by several commands.
void showCalls(Session& session);
// Every scheme's file, or one; every record, or those of `keys`.
void showFiles(Session& session, int onlyScheme, const std::vector<u32>& keys);
bool showStyleSummary(Session& session, const std::string& document);

// Removes every `flag` (--json) from the arguments; whether there was one.
bool takeFlag(Args& args, const char* flag);

// list: the controls of the style (List.cpp).
bool cmdList(Session& session, const Args& args);

// The settings document commands (SettingsCommands.cpp).
bool cmdExport(Session& session, const Args& args);
bool cmdImport(Session& session, const Args& args);
bool cmdDiff(Session& session, const Args& args);

}  // namespace sensorctl
