// sensorctl: runs the image-sensor controller as a host would, on a simulated camera.
#include <unistd.h>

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

bool parseArguments(int argc, char** argv, Invocation& run) {
    run.options.sample = sampleDevice();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                printError(arg + " needs a value");
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto number = [&](int& out) {
            std::string text;
            if (!value(text)) return false;
            if (parseInt(text, out)) return true;
            printError(arg + " takes a whole number, not " + text);
            return false;
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            run.help = true;
        } else if (arg == "--man") {
            run.manual = true;
        } else if (arg == "--root") {
            ok = value(run.options.root);
        } else if (arg == "--sample") {
            ok = value(run.options.sample);
        } else if (arg == "--keep") {
            run.options.keep = true;
        } else if (arg == "--create") {
            run.options.create = true;
        } else if (arg == "--verbose") {
            run.options.verbose = true;
        } else if (arg == "--force") {
            run.options.force = true;
        } else if (arg == "--script") {
            ok = value(run.script);
        } else if (arg == "--channel") {
            ok = number(run.options.channel);
            if (ok && run.options.channel < 1) {
                printError("--channel takes a channel number of 1 or more");
                ok = false;
            }
        } else if (arg == "--device-type") {
            ok = number(run.options.deviceType);
        } else if (arg == "--debug") {
            ok = number(run.options.debugLevel);
        } else if (arg == "--sleep-scale") {
            std::string text;
            ok = value(text) && parseSeconds(text, run.options.sleepScale);
            if (!ok) printError("--sleep-scale takes a number of 0 or more");
        } else if (arg == "serve") {
            run.serve = true;
            run.serveArgs.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg.rfind("--", 0) == 0) {
            printError("unknown option: " + arg + " (see --help)");
            ok = false;
        } else {
            run.lines.push_back(arg);
        }
        if (!ok) return false;
    }
    if (run.options.create && run.options.root.empty()) {
        printError("--create needs --root DIR");
        return false;
    }
    return true;
}

// Runs every line of a script or of standard input; stops at the first failure.
bool runAll(Session& session, std::istream& in) {
    for (std::string line; std::getline(in, line);) {
        const auto words = splitWords(line);
        if (words.empty()) continue;
        if (words[0] == "quit" || words[0] == "exit") break;
        say("> %s\n", line.c_str());
        if (!runLine(session, line)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    handleEndingSignals();
    Invocation run;
    if (!parseArguments(argc, argv, run)) return 2;
    if (run.help) {
        printUsage();
        std::printf("\nserving:\n%s", serve::usage());
        return 0;
    }
    if (run.manual) {
        printManual();
        return 0;
    }
    if (run.serve) return serve::run(run.options, run.serveArgs);
    std::ifstream script;
    if (!run.script.empty()) {
        script.open(run.script);
        if (!script) {
            printError("cannot read script " + run.script);
            return 2;
        }
    }
    Session session;
    if (!session.open(run.options)) return 2;
    bool ok = true;
    if (!run.script.empty()) {
        ok = runAll(session, script);
    } else if (!run.lines.empty()) {
        for (const auto& line : run.lines) {
            say("> %s\n", line.c_str());
            if (!runLine(session, line)) {
                ok = false;
                break;
            }
        }
    } else {
        ok = isatty(STDIN_FILENO) != 0 ? runPrompt(session) : runAll(session, std::cin);
    }
    session.close();
    return ok ? 0 : 1;
}
