// The manual page of sensorctl in roff (man 7 man), from the tables --help prints: the forms of
// invocation, the options and the commands, so the page and --help always say the same.
#include <string>

#include "Commands.h"
#include "Output.h"
#include "Prompt.h"

#ifndef SENSORCTL_MANUAL_DATE
#define SENSORCTL_MANUAL_DATE ""
#endif
#ifndef SENSORCTL_VERSION
#define SENSORCTL_VERSION ""
#endif

namespace sensorctl {

namespace {

// Text as roff shows it literally: backslashes and minus signs escaped, and no line that
// starts with a control character.
std::string roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Bold `name` followed by its italic arguments: ".B name" / ".BI" forms in one line.
void sayTerm(const std::string& name, const std::string& arguments) {
    if (arguments.empty()) {
        say(".B %s\n", roff(name).c_str());
    } else {
        say(".BI \"%s \" \"%s\"\n", roff(name).c_str(), roff(arguments).c_str());
    }
}

// A term and its description, as the ENVIRONMENT and FILES sections list them.
struct Entry {
    const char* term;
    const char* text;
};

const Entry kEnvironment[] = {
    {"NO_COLOR",
     "when set to any value but the empty one, errors and reports are printed "
     "without colour (colour is used only on a terminal anyway)"},
    {"SENSORCTL_PASSWORD",
     "the password of serve when --password-file is not given; it is removed from the "
     "environment as soon as it is read, so the commands the controller runs do not see it"},
};

const Entry kFiles[] = {
    {"<prefix>/share/sensorctl/device",
     "the sample device (/usr/share/sensorctl/device from the package), copied for each run "
     "unless --root names a device"},
    {"<device root>/sensorctl.log",
     "the library's output of the runs on that device; past 1 MiB it becomes sensorctl.log.1 "
     "(three old logs are kept)"},
    {"<device root>/sensorctl_history", "the prompt's history, the last 1000 lines"},
    {"<device root>/mnt/mtd/code/config_file",
     "the stored parameter files of the device (sensor<N>.cfg and snsversion.cfg)"},
};

void sayEntries(const char* title, const Entry* first, const Entry* last, const char* style) {
    say(".SH %s\n", title);
    for (const Entry* e = first; e != last; ++e)
        say(".TP\n.%s %s\n%s.\n", style, roff(e->term).c_str(), roff(e->text).c_str());
}

}  // namespace

void printManual(const std::vector<Option>& serveOptions) {
    const UsageText& text = usageText();
    say(".TH SENSORCTL 1 \"%s\" \"sensordll %s\" \"User Commands\"\n", SENSORCTL_MANUAL_DATE,
        SENSORCTL_VERSION);
    say(".SH NAME\nsensorctl \\- %s\n", roff(text.summary).c_str());

    say(".SH SYNOPSIS\n");
    for (const auto& form : text.synopsis)
        say(".B sensorctl\n%s\n.br\n", roff(form.arguments).c_str());

    say(".SH DESCRIPTION\n"
        "sensorctl plays the host of libsensordll.so: it creates a controller for a channel,\n"
        "gives it a video-stream module that records every notification, calls init on a\n"
        "device tree and runs commands.\n");
    for (const auto& form : text.synopsis) {
        say(".TP\n.B sensorctl %s\n%s.\n", roff(form.arguments).c_str(),
            roff(form.meaning).c_str());
    }
    say(".PP\n%s\n", roff(text.words).c_str());
    say(".PP\nThe library's own output goes to sensorctl.log in the device root.\n");

    const auto sayOptions = [](const char* title, const std::vector<Option>& table) {
        say(".SH %s\n", title);
        for (const auto& option : table) {
            say(".TP\n");
            sayTerm(option.name, option.value);
            say("%s\n", roff(option.help).c_str());
        }
    };
    sayOptions("OPTIONS", options());

    say(".SH COMMANDS\n");
    for (const auto& command : commands()) {
        say(".TP\n");
        sayTerm(command.name, command.usage);
        say("%s.\n.br\ne.g.\n.B %s\n", roff(command.help).c_str(), roff(command.example).c_str());
    }

    sayOptions("SERVE OPTIONS", serveOptions);
    say(".PP\n%s\n", roff(text.serving).c_str());

    say(".SH PROMPT\n"
        "Without commands at a terminal sensorctl reads command lines at its prompt,\n"
        "\\(lqsensorctl>\\(rq; each line is one command as in the COMMANDS section.\n"
        "Keys:\n");
    for (const auto& key : promptKeys())
        say(".TP\n.B %s\n%s.\n", roff(key.keys).c_str(), roff(key.action).c_str());
    say(".PP\nThe lines typed are kept in the device's %s file.\n", kHistoryFile);

    sayEntries("ENVIRONMENT", std::begin(kEnvironment), std::end(kEnvironment), "B");

    say(".SH EXIT STATUS\n"
        ".TP\n.B 0\nevery command succeeded.\n"
        ".TP\n.B 1\na command failed: it prints one line \"sensorctl: error: ...\" and the run "
        "ends there.\n"
        ".TP\n.B 2\na bad option, or a device folder that cannot be used.\n"
        ".TP\n.B 128+N\nended by signal N (SIGINT, SIGTERM or SIGHUP); serve ends so after "
        "its last save.\n");
    sayEntries("FILES", std::begin(kFiles), std::end(kFiles), "I");
    say(".SH EXAMPLE\n.nf\n%s\n.fi\n", roff(text.example).c_str());
    say(".SH SEE ALSO\n"
        ".BR curl (1),\n.BR ffplay (1),\n.BR editrc (5)\n"
        ".PP\nThe JSON API, the settings documents and the console are described in the "
        "project's README.md and docs/.\n");
}

}  // namespace sensorctl
