// The manual page of sensorctl in roff (man 7 man), from the tables --help prints: the forms of
// invocation, the options and the commands, so the page and --help always say the same.
#include <string>

#include "Commands.h"
#include "Output.h"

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

}  // namespace

void printManual(const std::vector<Option>& serveOptions) {
    const UsageText& text = usageText();
    say(".TH SENSORCTL 1 \"\" \"sensordll\" \"User Commands\"\n");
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

    say(".SH EXIT STATUS\n"
        "0 when every command succeeded; 1 when a command failed (it prints one line\n"
        "\"sensorctl: error: ...\" and ends the run); 2 for a bad option or device folder.\n");
    say(".SH FILES\n"
        ".TP\n.I <prefix>/share/sensorctl/device\n"
        "the sample device (/usr/share/sensorctl/device from the package), copied for each\n"
        "run unless \\-\\-root names a device.\n"
        ".TP\n.I <device root>/sensorctl.log\n"
        "the library's output of the runs on that device; past 1 MiB it becomes\n"
        "sensorctl.log.1 (three old logs are kept).\n");
    say(".SH EXAMPLE\n.nf\n%s\n.fi\n", roff(text.example).c_str());
}

}  // namespace sensorctl
