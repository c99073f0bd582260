// sensorctl: runs the image-sensor controller as a host would, on a simulated camera.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Output.h"
#include "Prompt.h"
#include "Session.h"
#include "Signals.h"
#include "Text.h"
#include "serve/Server.h"

using namespace sensorctl;

namespace {

struct Invocation {
    Options options;
    std::vector<std::string> lines;
    std::string script;
    bool help = false;
    bool serve = false;
    std::vector<std::string> serveArgs;  // the words after "serve"
    bool manual = false;
    bool version = false;
};

// The sample device: installed beside the program (<prefix>/share/sensorctl/device), or the
// source tree's.
std::string sampleDevice() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto installed = program.parent_path().parent_path() / "share/sensorctl/device";
        if (std::filesystem::is_directory(installed, error)) return installed.string();
    }
    return SENSORCTL_SAMPLE_DEVICE;
}

// The one-letter forms of the options that have one.
std::string longForm(const std::string& arg) {
    if (arg == "-h") return "--help";
    if (arg == "-V") return "--version";
    if (arg == "-v") return "--verbose";
    if (arg == "-q") return "--quiet";
    return arg;
}

// Options as getopt tools take them: before the first command, "--name value" or
// "--name=value", "--" ending them. Every word from the first command on is the commands'.
bool parseArguments(int argc, char** argv, Invocation& run) {
    run.options.sample = sampleDevice();
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = longForm(argv[i]);
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;  // the first command
        std::string attached;
        bool hasAttached = false;
        if (const size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != arg.npos) {
            attached = arg.substr(equals + 1);
            hasAttached = true;
            arg.resize(equals);
        }
        auto value = [&](std::string& out) {
            if (hasAttached) {
                out = attached;
                return true;
            }
            if (i + 1 >= argc) {
                printError(arg + " needs a value");
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto number = [&](int& out, int lowest, int highest, const char* what) {
            std::string text;
            if (!value(text)) return false;
            if (parseInt(text, out) && out >= lowest && out <= highest) return true;
            printError(arg + " takes " + what + ", not " + text);
            return false;
        };
        const auto flag = [&](bool& out) {
            if (hasAttached) {
                printError(arg + " takes no value");
                return false;
            }
            out = true;
            return true;
        };
        bool ok = true;
        if (arg == "--help") {
            ok = flag(run.help);
        } else if (arg == "--version") {
            ok = flag(run.version);
        } else if (arg == "--man") {
            ok = flag(run.manual);
        } else if (arg == "--root") {
            ok = value(run.options.root);
        } else if (arg == "--sample") {
            ok = value(run.options.sample);
        } else if (arg == "--keep") {
            ok = flag(run.options.keep);
        } else if (arg == "--create") {
            ok = flag(run.options.create);
        } else if (arg == "--verbose") {
            ok = flag(run.options.verbose);
        } else if (arg == "--quiet") {
            ok = flag(run.options.quiet);
        } else if (arg == "--force") {
            ok = flag(run.options.force);
        } else if (arg == "--script") {
            ok = value(run.script);
        } else if (arg == "--channel") {
            ok = number(run.options.channel, 1, INT32_MAX, "a channel number of 1 or more");
        } else if (arg == "--device-type") {
            ok = number(run.options.deviceType, 0, INT32_MAX, "a device type of 0 or more");
        } else if (arg == "--debug") {
            ok = number(run.options.debugLevel, 0, 7, "a debug level from 0 to 7");
        } else if (arg == "--sleep-scale") {
            std::string text;
            ok = value(text) && parseSeconds(text, run.options.sleepScale);
            if (!ok) printError("--sleep-scale takes a number of 0 or more");
        } else {
            printError("unknown option: " + arg + " (see --help)");
            ok = false;
        }
        if (!ok) return false;
    }
    const std::vector<std::string> rest(argv + i, argv + argc);
    if (!rest.empty() && rest[0] == "serve") {
        run.serve = true;
        run.serveArgs.assign(rest.begin() + 1, rest.end());
    } else if (!rest.empty()) {
        splitCommands(rest, run.lines);
    }
    if (run.options.create && run.options.root.empty()) {
        printError("--create needs --root DIR");
        return false;
    }
    if (!run.script.empty() && !run.lines.empty()) {
        printError("--script and commands as arguments do not go together");
        return false;
    }
    return true;
}

// Runs one line of a run; `differed` tells whether it was a diff that found differences.
bool runOne(Session& session, const std::string& line, bool& differed) {
    note("> %s\n", line.c_str());
    const bool ok = runLine(session, line);
    differed = session.takeDiffered();
    return ok;
}

// Runs every line of a script or of standard input; stops at the first failure. Errors name
// the script's file and line.
bool runAll(Session& session, std::istream& in, const std::string& name, bool& differed) {
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const auto words = splitWords(line);
        if (words.empty() || words[0].front() == '#') continue;
        if (words[0] == "quit" || words[0] == "exit") break;
        setErrorPlace(name + ":" + std::to_string(number));
        const bool ok = runOne(session, line, differed);
        setErrorPlace("");
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    handleEndingSignals();
    Invocation run;
    if (!parseArguments(argc, argv, run)) return 2;
    if (run.help) {
        printUsage(serve::options());
        return 0;
    }
    if (run.manual) {
        printManual(serve::options());
        return 0;
    }
    if (run.version) {
        printVersion();
        return 0;
    }
    if (run.serve) return serve::run(run.options, run.serveArgs);
    setQuiet(run.options.quiet);
    std::ifstream script;
    if (!run.script.empty() && run.script != "-") {
        script.open(run.script);
        if (!script) {
            printError("cannot read script " + run.script);
            return 2;
        }
    }
    if (!run.lines.empty() &&
        std::all_of(run.lines.begin(), run.lines.end(),
                    [](const std::string& line) { return isHelpLine(line); })) {
        Session none;
        for (const auto& line : run.lines) {
            if (!runLine(none, line)) return 1;
        }
        return 0;
    }
    Session session;
    if (!session.open(run.options)) return 2;
    // The status: 1 when a command failed (the run stops there), else the last command's,
    // which is 1 for a diff that found differences.
    bool ok = true;
    bool differed = false;
    if (!run.script.empty()) {
        ok = runAll(session, run.script == "-" ? std::cin : script,
                    run.script == "-" ? "<stdin>" : run.script, differed);
    } else if (!run.lines.empty()) {
        for (const auto& line : run.lines) {
            if (!runOne(session, line, differed)) {
                ok = false;
                break;
            }
        }
    } else if (isatty(STDIN_FILENO) != 0) {
        ok = runPrompt(session);
    } else {
        ok = runAll(session, std::cin, "<stdin>", differed);
    }
    session.close();
    return ok && !differed ? 0 : 1;
}
