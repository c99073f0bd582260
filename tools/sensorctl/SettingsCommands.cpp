// export, import and diff: the settings document on the command line (Settings.h).
#include <algorithm>
#include <fstream>

#include "Commands.h"
#include "JsonOutput.h"
#include "Output.h"
#include "Saving.h"
#include "Settings.h"
#include "Text.h"

namespace sensorctl {

namespace {

// FILE and the flags of `allowed` in any order; false (an error printed) for anything else.
bool parseFileArgs(const char* usage, const Args& a, const std::vector<std::string>& allowed,
                   std::string& file, std::vector<std::string>& flags) {
    for (const auto& word : a) {
        if (word.rfind("--", 0) == 0) {
            if (std::find(allowed.begin(), allowed.end(), word) == allowed.end()) {
                printError("unknown flag " + word + " (usage: " + usage + ")");
                return false;
            }
            flags.push_back(word);
        } else if (file.empty()) {
            file = word;
        } else {
            printError(std::string("one file only (usage: ") + usage + ")");
            return false;
        }
    }
    if (file.empty()) printError(std::string("usage: ") + usage);
    return !file.empty();
}

bool has(const std::vector<std::string>& flags, const char* flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Reads and checks the document; every problem is printed and the last line is the error.
bool checkedPlan(Session& s, const char* what, const std::string& file,
                 const std::vector<std::string>& flags, settings::Plan& plan) {
    std::string text, error;
    if (!settings::readDocument(file, text, error)) {
        printError(std::string(what) + " refused, nothing changed: " + error);
        return false;
    }
    const ParameterCheck check = s.unrecorded([&] { return ParameterCheck(s.controller()); });
    const settings::ImportOptions options{has(flags, "--lenient"),
                                          has(flags, "--force") || s.options().force};
    std::vector<std::string> problems;
    const bool ok = settings::checkDocument(s.controller(), check, text, options, plan, problems);
    for (const auto& problem : problems) note("%s: %s\n", what, problem.c_str());
    if (!ok) {
        printError(std::string(what) + " refused, nothing changed: " +
                   (problems.size() == 1
                        ? problems[0]
                        : std::to_string(problems.size()) + " problems in " + file));
        return false;
    }
    for (const auto& skipped : plan.skipped) note("%s: %s\n", what, skipped.c_str());
    return true;
}

}  // namespace

bool cmdExport(Session& s, const Args& a) {
    std::string file;
    std::vector<std::string> flags;
    // The document is JSON: --json changes nothing, and is taken for the form every command has.
    if (!parseFileArgs("export FILE [--live] [--json]", a, {"--live", "--json"}, file, flags))
        return false;
    const bool live = has(flags, "--live");
    const std::string document =
        s.unrecorded([&] { return settings::exportDocument(s.controller(), live); });
    // Standard output is the tool's, not descriptor 1 (which the library's output fills).
    if (file == "-" || file == "/dev/stdout") {
        say("%s", document.c_str());
        file = "standard output";
    } else {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << document;
        out.close();
        if (!out) {
            printError("cannot write " + file);
            return false;
        }
    }
    note("export: %u schemes (%s) written to %s\n", s.controller().m_stSysConf.nSchemeSum,
         live ? "the values held now" : "as stored", file.c_str());
    return true;
}

bool cmdImport(Session& s, const Args& a) {
    std::string file;
    std::vector<std::string> flags;
    if (!parseFileArgs("import FILE [--lenient] [--force]", a, {"--lenient", "--force"}, file,
                       flags)) {
        return false;
    }
    const std::string unwritable = whyNotWritable(s.controller(), -1);
    if (!unwritable.empty()) {
        printError("import refused, nothing changed: " + unwritable);
        return false;
    }
    settings::Plan plan;
    if (!checkedPlan(s, "import", file, flags, plan)) return false;
    const size_t changed = settings::differences(s.controller(), plan, false).size();
    switch (settings::applyPlan(s, plan)) {
        case StoreResult::written:
            note(
                "import: %zu schemes written (%zu values changed), the scheme in force applied "
                "again\n",
                plan.sets.size(), changed);
            return true;
        case StoreResult::decided:
            printError(
                "import: a parameter file could not be replaced; the next start "
                "completes the import");
            return false;
        case StoreResult::unchanged:
            break;
    }
    printError("import failed, nothing changed: the new files could not be written (details in " +
               libraryLogPath() + ")");
    return false;
}

bool cmdDiff(Session& s, const Args& a) {
    std::string file;
    std::vector<std::string> flags;
    if (!parseFileArgs("diff FILE [--live] [--lenient] [--force] [--json]", a,
                       {"--live", "--lenient", "--force", "--json"}, file, flags)) {
        return false;
    }
    settings::Plan plan;
    if (!checkedPlan(s, "diff", file, flags, plan)) return false;
    const auto found = settings::differences(s.controller(), plan, has(flags, "--live"));
    // As diff(1): the run's status is 1 when its last command is a diff that found any.
    const Json schemes = differencesJson(plan, found);
    if (has(flags, "--json")) {
        sayJson({{"differ", !found.empty()}, {"schemes", schemes}});
    } else {
        for (const auto& scheme : schemes) {
            const size_t count = scheme["differences"].size();
            say("scheme %d: %s\n", scheme["scheme"].get<int>(),
                count == 0 ? "no difference"
                           : (std::to_string(count) + (count == 1 ? " difference" : " differences"))
                                 .c_str());
            for (const auto& d : scheme["differences"]) {
                say("  %u %s: camera %d, document %d\n", d["key"].get<u32>(),
                    d["name"].get<std::string>().c_str(), d["camera"].get<int>(),
                    d["document"].get<int>());
            }
        }
    }
    s.setDiffered(!found.empty());
    return true;
}

}  // namespace sensorctl
