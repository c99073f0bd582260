#include "Commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

#include "Check.h"
#include "JsonOutput.h"
#include "Output.h"
#include "Saving.h"
#include "Signals.h"
#include "Snapshot.h"
#include "Text.h"
#include "ia/ia_ioctrl.h"
#include "sim/PlatformSim.h"
#include "technic/QuarxTime.h"

namespace sensorctl {

namespace {

// Every line of `text` two blanks in, as --help shows its sections.
std::string indented(const std::string& text) {
    std::string out = "  ";
    for (const char ch : text) {
        out += ch;
        if (ch == '\n') out += "  ";
    }
    return out;
}

}  // namespace

bool takeFlag(Args& args, const char* flag) {
    const auto end = std::remove(args.begin(), args.end(), flag);
    const bool found = end != args.end();
    args.erase(end, args.end());
    return found;
}

void showCommandHelp(const Command& command) {
    say("%s%s%s\n  %s\n  e.g. %s\n", command.name, *command.usage ? " " : "", command.usage,
        command.help, command.example);
}

namespace {

// Flags of a command that take the next word as their value.
bool takesValue(const std::string& word) {
    return word == "--size";
}

// The words of a command's arguments that count against its table row: flags and their
// values do not.
int countedWords(const Args& args) {
    int counted = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) != 0) {
            ++counted;
        } else if (takesValue(args[i])) {
            ++i;
        }
    }
    return counted;
}

// The row whose name the words begin with (a two-word name before a one-word one), and how many
// words the name took.
const Command* findCommand(const Args& words, size_t& used) {
    const Command* found = nullptr;
    for (const auto& command : commands()) {
        const std::string name = command.name;
        const bool twoWords = name.find(' ') != std::string::npos;
        if (twoWords && words.size() >= 2 && name == words[0] + " " + words[1]) {
            used = 2;
            return &command;
        }
        if (!twoWords && !words.empty() && name == words[0]) {
            found = &command;
            used = 1;
        }
    }
    return found;
}

bool countFits(const Command& command, int counted) {
    return counted >= command.fewestWords &&
           (command.mostWords == kAnyNumber || counted <= command.mostWords);
}

bool usageError(const Command& command) {
    if (command.mostWords == 0) {
        printError(std::string(command.name) + " takes nothing after it");
    } else {
        printError(std::string("usage: ") + command.name + " " + command.usage);
    }
    return false;
}

bool usageError(const char* name) {
    size_t used = 0;
    return usageError(*findCommand({name}, used));
}

bool needInt(const std::string& text, int& value) {
    std::string error;
    if (parseValue(text, value, error)) return true;
    printError(error);
    return false;
}

bool needKey(Session& session, const std::string& text, u32& key) {
    std::string error;
    if (resolveKey(session.controller(), text, key, error)) return true;
    printError(error);
    return false;
}

// A whole number within lowest..highest.
bool needIntIn(const std::string& text, int lowest, int highest, int& value) {
    if (parseInt(text, value) && value >= lowest && value <= highest) return true;
    printError("expected a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest) + ", not " + text);
    return false;
}

// A host operation's verdict: 1/true/0 as the operation defines success.
bool report(const char* what, bool ok, const std::string& detail = "") {
    note("%s: %s%s\n", what, ok ? "ok" : "failed", detail.c_str());
    if (!ok) printError(std::string(what) + " failed");
    return ok;
}

bool cmdSet(Session& s, const Args& given) {
    ISensorController& c = s.controller();
    Args a = given;
    bool force = s.options().force;
    if (!a.empty() && a[0] == "--force") {
        force = true;
        a.erase(a.begin());
    }
    // The bracketed text may hold blanks: its words are joined again.
    std::string text;
    for (const auto& word : a) text += word;
    const bool bracketed = !a.empty() && a[0].front() == '(';
    if (!bracketed && a.size() != 2) return usageError("set");
    const ParameterCheck check = s.unrecorded([&] { return ParameterCheck(c); });
    std::vector<KeyVal> pairs(1);
    std::string error;
    const bool ok = bracketed ? check.checkText(text, force, pairs, error)
                              : check.check(a[0], a[1], force, pairs[0], error);
    if (!ok) {
        printError(error);
        return false;
    }
    const int r = pairs.size() == 1
                      ? c.setParameter(static_cast<int>(pairs[0].key), pairs[0].value, true)
                      : c.setParameters(pairs.data(), static_cast<int>(pairs.size()), true);
    if (!report("set", r == 0, r == 0 ? "" : " (key " + std::to_string(-r) + ")")) return false;
    // A key the scheme's set does not hold reached the ISP only: say so, it is easy to miss.
    for (const KeyVal& pair : pairs) {
        u32 held = 0;
        if (c.m_nCurScheme >= 0 &&
            c.getKeyValFromCache(static_cast<u32>(c.m_nCurScheme), pair.key, held) < 0) {
            note(
                "set: key %u is not in the parameter set of scheme %d: the ISP got it as its "
                "own command, and flush does not save it\n",
                pair.key, c.m_nCurScheme);
        }
    }
    return true;
}

// The pairs of a parameter text as they are, or as JSON with the scheme they are of.
// How pairs read by get and all are shown: the library's "(34,50)" text, a line per key
// with its name ("KEY_BRIGHTNESS (34) = 50"), or JSON.
enum class PairForm { raw, named, json };

void sayPairs(Session& s, const std::string& text, PairForm form) {
    if (form == PairForm::raw) {
        say("%s\n", text.c_str());
        return;
    }
    const Json pairs = pairsJson(s.controller(), text);
    if (form == PairForm::json) {
        sayJson({{"scheme", s.controller().m_nCurScheme}, {"values", pairs}});
        return;
    }
    for (const Json& pair : pairs) {
        const std::string name = pair["name"].is_null() ? "key" : pair["name"].get<std::string>();
        say("%s (%d) = %d\n", name.c_str(), pair["key"].get<int>(), pair["value"].get<int>());
    }
}

bool cmdGet(Session& s, const Args& given) {
    Args a = given;
    const bool json = takeFlag(a, "--json");
    const bool raw = takeFlag(a, "--raw");
    if (a.empty()) return usageError("get");
    std::vector<std::string> words = a;
    if (!a.empty() && a[0].front() == '(') {
        std::string text;
        for (const auto& word : a) text += word;
        std::vector<std::vector<std::string>> groups;
        if (!splitBracketed(text, groups) || groups.size() != 1) {
            printError("bad id list: " + text + " (expected (KEY,KEY,...))");
            return false;
        }
        words = groups[0];
    }
    std::string ids;
    for (const auto& word : words) {
        u32 key = 0;
        if (!needKey(s, word, key)) return false;
        ids += (ids.empty() ? "(" : ",") + std::to_string(key);
    }
    ids += ")";
    std::string out;
    if (!s.controller().getParameters(ids, out)) {
        printError("bad id list: " + ids);
        return false;
    }
    sayPairs(s, out, json ? PairForm::json : (raw ? PairForm::raw : PairForm::named));
    return true;
}

bool cmdAll(Session& s, const Args& given) {
    Args a = given;
    const bool json = takeFlag(a, "--json");
    std::string out;
    s.controller().getAllParameters(out);
    sayPairs(s, out, json ? PairForm::json : PairForm::raw);
    return true;
}

bool cmdScheme(Session& s, const Args& a) {
    ISensorController& c = s.controller();
    int scheme = 0;
    if (a.empty()) {
        c.getParamScheme(scheme);
        say("scheme in force: %d\n", scheme);
        return true;
    }
    if (!needInt(a[0], scheme)) return false;
    if (scheme < 0 || static_cast<u32>(scheme) > c.m_stSysConf.nSchemeSum) {
        printError("no scheme " + a[0] + " (0 to " + std::to_string(c.m_stSysConf.nSchemeSum) +
                   ", the last is the factory set)");
        return false;
    }
    return report("scheme", c.setParamScheme(scheme));
}

bool cmdMode(Session& s, const Args& a) {
    ISensorController& c = s.controller();
    int mode = 0;
    if (a.empty()) {
        c.getParamMode(mode);
        say("parameter mode: %d (%s)\n", mode, mode ? "automatic switching" : "off");
        return true;
    }
    if (!needInt(a[0], mode)) return false;
    if (mode != 0 && mode != 1) {
        printError("parameter mode is 0 or 1");
        return false;
    }
    return report("mode", c.setParamMode(mode));
}

bool cmdFlush(Session& s, const Args&) {
    if (!flushSaves(s.controller()))
        return report("flush", false, std::string(" (") + kNothingSaved + ")");
    int scheme = -1;
    s.controller().getParamScheme(scheme);
    const std::string unwritable = whyNotWritable(s.controller(), scheme);
    const int r = s.controller().flush();
    const std::string saved = unwritable.empty() ? "nothing saved" : "nothing saved: " + unwritable;
    const std::string why = " (" + (r == -1 ? saved : windowProblem(r)) + ")";
    return report("flush", r == 0, r == 0 ? "" : " " + std::to_string(r) + why);
}

bool cmdRestore(Session& s, const Args& a) {
    u32 key = 0;
    if (!needKey(s, a[0], key)) return false;
    return report("restore", s.controller().restore(static_cast<int>(key)) == 0);
}

bool cmdReload(Session& s, const Args&) {
    return report("reload", s.controller().resetToLastParameters());
}

// At a terminal the answer to a question; elsewhere (a script, a pipe) no answer is a no.
bool confirmed(const char* question) {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDERR_FILENO) == 0) return false;
    flushTool();
    std::fprintf(stderr, "%s [y/N] ", question);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

bool cmdReset(Session& s, const Args& a) {
    if (std::find(a.begin(), a.end(), "--yes") == a.end() &&
        !confirmed("Replace every scheme with the factory set and delete the stored files?")) {
        printError(
            "reset not done: it replaces every scheme with the factory set; "
            "reset --yes does it without asking");
        return false;
    }
    return report("factory reset", s.controller().resetParameters());
}

bool cmdStyle(Session& s, const Args& a) {
    const std::string document = s.controller().getUIStyleFile();
    if (a.empty()) return showStyleSummary(s, document);
    std::ofstream out(a[0], std::ios::trunc);
    out << document;
    if (!out) {
        printError("cannot write " + a[0]);
        return false;
    }
    note("style: %zu bytes written to %s\n", document.size(), a[0].c_str());
    return true;
}

bool cmdRange(Session& s, const Args& a) {
    u32 key = 0;
    if (!needKey(s, a[0], key)) return false;
    int def = 0;
    std::string values;
    if (!s.controller().getSensorParamRange(static_cast<int>(key), def, values)) {
        printError("the ISP reports no value list for key " + a[0] +
                   " (ranges exist for 49, 50, 82 and 1537 when the ISP lists them)");
        return false;
    }
    if (values.empty()) {
        // The library reports lists only; the span is the ISP's range record of the key's
        // command, asked here as the library asked it.
        keycmd row{};
        ia_dynamic_params_attr_st record{};
        const bool found = s.unrecorded([&] {
            return s.controller().findFromKeyCmdMap(s.controller().m_pKeyCmdMap, key, row) >= 0 &&
                   ia_ioctrl_v2(s.ispChannel(), static_cast<ia_cmd_e>(row.ia_cmd),
                                IA_CMD_OPT_GET_PARAM_RNAGE, &record) == 0;
        });
        if (!found) {
            say("range of %u: a span, no value list\n", key);
        } else {
            say("range of %u: default %d, span %d..%d (no value list)\n", key, record.def_value,
                record.min_value, record.max_value);
        }
    } else {
        say("range of %u: default %d, values %s\n", key, def, values.c_str());
    }
    return true;
}

// The state of the channel, one field each (status and status --json show them).
Json statusJson(Session& s) {
    ISensorController& c = s.controller();
    bool wdr = false, beaway = false;
    c.getShowWDRFalg(wdr);
    c.getShowBeawayFalg(beaway);
    return {
        {"initialised", static_cast<bool>(c.getSensorStatus())},
        {"device", s.root()},
        {"log", libraryLogPath()},
        {"channel", c.m_nCameraID},
        {"module_id", c.getSensorType()},
        {"device_type", c.m_stSysConf.nDeviceType},
        {"scheme", c.m_nCurScheme},
        {"last_scheme", c.m_nLastScheme},
        {"user_schemes", c.m_stSysConf.nSchemeSum},
        {"keys_per_set", c.m_nKeyValSum},
        {"parameter_mode", c.m_nParamMode},
        {"scheme_mode",
         c.m_bTimedScheme ? "time schedule" : (c.m_bDNScheme ? "day/night" : "none")},
        {"lpr_device", c.m_bLprDevice},
        {"shows_wdr", wdr},
        {"shows_orientation", beaway},
        {"flags", c.m_nFlags.load()},
    };
}

bool cmdStatus(Session& s, const Args& given) {
    Args a = given;
    const bool json = takeFlag(a, "--json");
    const Json st = statusJson(s);
    if (json) {
        sayJson(st);
        return true;
    }
    const auto yes = [&](const char* field) { return st[field].get<bool>() ? "yes" : "no"; };
    const auto text = [&](const char* field) { return st[field].get<std::string>(); };
    const auto number = [&](const char* field) { return st[field].get<long long>(); };
    say("initialised: %s\n", yes("initialised"));
    say("device: %s, library output in %s\n", text("device").c_str(), text("log").c_str());
    say("channel: %lld, module id %lld, device type %lld\n", number("channel"), number("module_id"),
        number("device_type"));
    say("scheme in force: %lld (last %lld), %lld user schemes, %lld keys per set\n",
        number("scheme"), number("last_scheme"), number("user_schemes"), number("keys_per_set"));
    say("parameter mode: %lld, scheme mode: %s, LPR device: %s\n", number("parameter_mode"),
        text("scheme_mode").c_str(), yes("lpr_device"));
    say("style shows WDR: %s, orientation: %s; flags 0x%02llx\n", yes("shows_wdr"),
        yes("shows_orientation"), number("flags"));
    return true;
}

bool cmdClock(Session&, const Args& a) {
    int hour = 0, minute = 0;
    if (a.size() == 1 && a[0] == "system") {
        platform_sim::useSystemClock();
        note("clock: system time\n");
        return true;
    }
    const size_t colon = a.size() == 1 ? a[0].find(':') : std::string::npos;
    if (colon == std::string::npos || !parseInt(a[0].substr(0, colon), hour) ||
        !parseInt(a[0].substr(colon + 1), minute) || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59) {
        printError("usage: clock HH:MM or clock system");
        return false;
    }
    platform_sim::setClock(hour, minute);
    note("clock: %02d:%02d\n", hour, minute);
    return true;
}

bool cmdDayNight(Session& s, const Args& a) {
    int state = 0;
    if (a.size() != 1 || (a[0] != "0" && a[0] != "1")) {
        printError("usage: daynight 0|1 (0 day, 1 night)");
        return false;
    }
    state = a[0] == "1" ? 1 : 0;
    platform_sim::setIspValue(s.ispChannel(), IA_CMD_UI_DN_STATE, state);
    note("day/night state: %d (%s)\n", state, state ? "night" : "day");
    return true;
}

bool cmdWait(Session&, const Args& a) {
    double seconds = 0;
    if (a.size() != 1 || !parseSeconds(a[0], seconds)) {
        printError("usage: wait SECONDS");
        return false;
    }
    // In slices of a tenth of a second, so that Ctrl-C at the prompt cancels it.
    constexpr long long kSlice = 100000;  // microseconds
    const auto total = static_cast<long long>(seconds * 1e6);
    for (long long done = 0; done < total; done += kSlice) {
        if (takeInterrupt()) {
            char waited[32];
            std::snprintf(waited, sizeof waited, "%.1f", static_cast<double>(done) / 1e6);
            std::fputc('\n', stderr);  // after the terminal's ^C
            printError(std::string("wait cancelled after ") + waited + " of " + a[0] + " s");
            return false;
        }
        QuarxTime::wait(QuarxTime(0, static_cast<long>(std::min(kSlice, total - done))));
    }
    note("waited %s s\n", a[0].c_str());
    return true;
}

bool cmdCalls(Session& s, const Args&) {
    showCalls(s);
    return true;
}

bool cmdFiles(Session& s, const Args& a) {
    int scheme = -1;
    const int last = static_cast<int>(s.controller().m_stSysConf.nSchemeSum) - 1;
    if (!a.empty() && !needIntIn(a[0], 0, last, scheme)) return false;
    std::vector<u32> keys;
    for (size_t i = 1; i < a.size(); ++i) {
        u32 key = 0;
        if (!needKey(s, a[i], key)) return false;
        keys.push_back(key);
    }
    showFiles(s, scheme, keys);
    return true;
}

// Lens and exposure operations without argument (1 success, 0 failure).
template <int (ISensorController::*op)()>
bool lensAction(Session& s, const Args& a) {
    (void)a;
    return report("lens", (s.controller().*op)() == 1);
}

// The value of a lens or light command: within lowest..highest, and for a command that sets a
// parameter (key) what the style allows for it now.
bool needLensValue(Session& s, const Args& a, int lowest, int highest, u32 key, int& value) {
    if (key != 0) {
        KeyVal pair{};
        std::string error;
        if (!s.unrecorded([&] {
                  return ParameterCheck(s.controller());
              }).check(std::to_string(key), a[0], s.options().force, pair, error)) {
            printError(error);
            return false;
        }
    }
    return needInt(a[0], value) && needIntIn(a[0], lowest, highest, value);
}

// Lens and exposure values: with an argument set it, without read it.
template <int (ISensorController::*set)(int), int (ISensorController::*get)(int&),
          int lowest = INT32_MIN, int highest = INT32_MAX, u32 key = 0>
bool lensValue(Session& s, const Args& a) {
    int value = 0;
    if (a.empty()) {
        if ((s.controller().*get)(value) != 1) return report("read", false);
        say("%d\n", value);
        return true;
    }
    if (!needLensValue(s, a, lowest, highest, key, value)) return false;
    return report("set", (s.controller().*set)(value) == 1);
}

template <int (ISensorController::*get)(int&)>
bool lensRead(Session& s, const Args&) {
    int value = 0;
    if ((s.controller().*get)(value) != 1) return report("read", false);
    say("%d\n", value);
    return true;
}

// The motors' positions are 16 bits; the style may allow less.
constexpr int kLastMotorPosition = 65535;

bool cmdZoomValue(Session& s, const Args& a) {
    int position = 0, ratio = 0;
    if (!a.empty()) {
        return needLensValue(s, a, 0, kLastMotorPosition, KEY_MZ_POSITION, position) &&
               report("set", s.controller().setZoomValue(position) == 1);
    }
    if (s.controller().getZoomValue(position, ratio) != 1) return report("read", false);
    say("zoom position %d, ratio %d.%03dx\n", position, ratio / 1000, ratio % 1000);
    return true;
}

// A position in the list of maximum shutters the ISP allows now, said with the list when it
// is outside.
bool cmdShutterValue(Session& s, const Args& a) {
    int position = 0;
    if (a.empty()) {
        if (s.controller().getShutterValue(position) != 1) return report("read", false);
        say("%d\n", position);
        return true;
    }
    if (!needInt(a[0], position)) return false;
    int fallback = 0;
    std::string values;
    const bool listed = s.unrecorded(
        [&] { return s.controller().getSensorParamRange(KEY_MAX_SHUTTER, fallback, values); });
    const size_t count = splitWords(values).size();
    if (!listed || count == 0) {
        printError("the ISP lists no maximum shutters now, so there is no position to take");
        return false;
    }
    if (position < 0 || static_cast<size_t>(position) >= count) {
        printError("shutter pos takes a position from 0 to " + std::to_string(count - 1) +
                   " in the allowed maximum shutters (" + values + "), not " + a[0]);
        return false;
    }
    return report("set", s.controller().setShutterValue(position) == 1);
}

bool cmdPtz(Session& s, const Args& a) {
    int state = 0;
    if (!needInt(a[0], state)) return false;
    return report("ptz", s.controller().setPTZRunState(state) == 1);
}

bool cmdAf(Session& s, const Args&) {
    unsigned statistic = 0;
    if (s.controller().getAFStatistic(statistic) != 1) return report("read", false);
    say("%u\n", statistic);
    return true;
}

bool cmdVersion(Session& s, const Args&) {
    std::string version;
    if (s.controller().getCameraVerInf(version) != 1) return report("read", false);
    if (version.empty()) {
        printError("the ISP reports an empty version text");
        return false;
    }
    say("%s\n", version.c_str());
    return true;
}

bool cmdExec(Session& s, const Args& a) {
    int cmd = 0, status = 0;
    if (!needInt(a[0], cmd)) return false;
    if (s.controller().getCmdExecStatus(cmd, status) != 1) return report("read", false);
    say("%d\n", status);
    return true;
}

bool cmdCheck(Session& s, const Args& a) {
    std::vector<std::vector<std::string>> groups;
    if (!splitBracketed(a[0], groups) || groups.size() != 1 || groups[0].size() != 3) {
        printError("usage: check (A,B,C) with three numbers, not " + a[0]);
        return false;
    }
    for (const auto& item : groups[0]) {
        int number = 0;
        if (!needInt(item, number)) return false;
    }
    std::string io = a[0];
    const int r = s.controller().SensorCheck(io);
    say("check: result %d, answer %s\n", r, io.c_str());
    return r == 0 || report("check", false);
}

// " (did you mean 'X'?)" when a candidate is close to the word, else "".
std::string suggestion(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string likely = suggest(word, candidates);
    return likely.empty() ? "" : " (did you mean '" + likely + "'?)";
}

bool cmdHelp(Session&, const Args& a) {
    if (a.empty()) {
        printUsage();
        return true;
    }
    if (a.size() == 1 && a[0] == "keys") {
        for (const MapKey& key : mapKeys()) say("%-5u %s\n", key.key, key.name);
        return true;
    }
    std::string wanted = a[0];
    for (size_t i = 1; i < a.size(); ++i) wanted += " " + a[i];
    bool found = false;
    std::vector<std::string> names;
    for (const auto& command : commands()) {
        const std::string name = command.name;
        // "help focus" shows every focus command.
        if (name == wanted || name.rfind(wanted + " ", 0) == 0) {
            showCommandHelp(command);
            found = true;
        }
        names.push_back(name);
    }
    if (!found) printError("no command " + wanted + suggestion(wanted, names));
    return found;
}

bool cmdQuit(Session&, const Args&) {
    return true;
}

}  // namespace

const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"--root", "DIR", "the device, kept between runs (default: a fresh temporary copy)"},
        {"--create", "",
         "with --root: copy the sample device into DIR when it is missing or empty"},
        {"--sample", "DIR", "the tree to copy (default: the sample device)"},
        {"--keep", "", "keep the fresh copy after the run"},
        {"--script", "FILE", "run the commands of FILE (- for standard input), one a line"},
        {"--channel", "N", "channel number, 1 or more (default 1)"},
        {"--device-type", "N", "device type written to the machine information first"},
        {"--debug", "N", "debug level written to the debug sign file (7 shows every trace)"},
        {"--sleep-scale", "X", "scale of every simulated wait (default 1; 0.01 for quick runs)"},
        {"--force", "",
         "go past the checks: values the style does not allow now (set, lens values), a "
         "settings document of another device type (import, diff)"},
        {"--verbose", "",
         "(-v) the library's own output on the terminal too (always in "
         "sensorctl.log)"},
        {"--quiet", "", "(-q) data and errors only: no device, echo or verdict lines"},
        {"--man", "", "print the manual page (roff), the one man sensorctl shows"},
        {"--version", "", "(-V) the tool's version and the library it runs"},
        {"--help", "", "(-h) this text"},
    };
    return table;
}

const std::vector<Command>& commands() {
    using C = ISensorController;
    static const std::vector<Command> table = {
        {"set", "[--force] KEY VALUE | (K,V)(K,V)...", 1, 2,
         "set parameters (values the style allows now, unless --force)", "set brightness 60",
         cmdSet},
        {"get", "[--raw|--json] KEY... | (KEY,KEY,...)", 1, kAnyNumber,
         "read parameters: KEY_NAME (key) = value a line (--raw: the library's (key,value) text)",
         "get 34 2384", cmdGet},
        {"all", "[--json]", 0, 0, "every parameter of the scheme in force", "all", cmdAll},
        {"list", "[--json] [TAB|KEY...]", 0, kAnyNumber,
         "the controls of the style: value, factory value, unit, limits or menu; values not "
         "saved marked",
         "list image", cmdList},
        {"scheme", "[N]", 0, 1, "switch to scheme N (the last is the factory set), or show it",
         "scheme 1", cmdScheme},
        {"mode", "[0|1]", 0, 1, "parameter mode: automatic scheme switching on or off", "mode 0",
         cmdMode},
        {"flush", "", 0, 0, "save the scheme in force to its file", "flush", cmdFlush},
        {"restore", "KEY", 1, 1, "send the cached value of KEY to the ISP again", "restore 34",
         cmdRestore},
        {"reload", "", 0, 0, "apply the last saved set of the scheme in force", "reload",
         cmdReload},
        {"reset", "[--yes]", 0, 0,
         "factory reset: every scheme back to the factory set (asks at a terminal)", "reset --yes",
         cmdReset},
        {"export", "FILE [--live] [--json]", 1, 1,
         "the settings document of every user scheme, as stored (--live: as held now)",
         "export tuning.json", cmdExport},
        {"import", "FILE [--lenient] [--force]", 1, 1,
         "check a settings document whole, then write every scheme in one change",
         "import tuning.json", cmdImport},
        {"diff", "FILE [--live] [--lenient] [--force] [--json]", 1, 1,
         "the values a settings document would change, scheme by scheme", "diff tuning.json",
         cmdDiff},
        {"style", "[FILE]", 0, 1, "the dynamic style document: a summary, or the XML into FILE",
         "style style.xml", cmdStyle},
        {"range", "KEY", 1, 1, "default and allowed values the ISP reports for KEY", "range 49",
         cmdRange},
        {"status", "[--json]", 0, 0, "state of the channel", "status", cmdStatus},
        {"focus far", "", 0, 0, "focus step far", "focus far", lensAction<&C::focusFar>},
        {"focus near", "", 0, 0, "focus step near", "focus near", lensAction<&C::focusNear>},
        {"focus pos", "[N]", 0, 1, "focus motor position (0 to 65535)", "focus pos 1200",
         lensValue<&C::setFocusValue, &C::getFocusValue, 0, kLastMotorPosition, KEY_MF_POSITION>},
        {"focus mode", "[N]", 0, 1, "focus mode", "focus mode 1",
         lensValue<&C::setFocusMode, &C::getFocusMode>},
        {"zoom in", "", 0, 0, "zoom step in", "zoom in", lensAction<&C::zoomIn>},
        {"zoom out", "", 0, 0, "zoom step out", "zoom out", lensAction<&C::zoomOut>},
        {"zoom pos", "[N]", 0, 1, "zoom motor position, 0 to 65535 (without N: position and ratio)",
         "zoom pos 24576", cmdZoomValue},
        {"iris up", "", 0, 0, "open the iris a step", "iris up", lensAction<&C::irisUp>},
        {"iris down", "", 0, 0, "close the iris a step", "iris down", lensAction<&C::irisDown>},
        {"iris pos", "[N]", 0, 1, "iris position (256 to 25600)", "iris pos 1000",
         lensValue<&C::setIrisValue, &C::getIrisValue, 256, 25600>},
        {"shutter up", "", 0, 0, "next longer maximum shutter of the allowed list", "shutter up",
         lensAction<&C::shutterUp>},
        {"shutter down", "", 0, 0, "previous maximum shutter of the allowed list", "shutter down",
         lensAction<&C::shutterDown>},
        {"shutter pos", "[N]", 0, 1, "maximum shutter as a position in the allowed list",
         "shutter pos 2", cmdShutterValue},
        {"ir", "[0|1]", 0, 1, "infrared switch (turning it on turns white light off)", "ir 1",
         lensValue<&C::setIRSwitch, &C::getIRSwitch, 0, 1, KEY_IR_SWITCH>},
        {"white", "[0|1]", 0, 1, "white-light switch (turning it on turns infrared off)", "white 1",
         lensValue<&C::setWhiteSwitch, &C::getWhiteSwitch, 0, 1, KEY_WHITE_SWITCH>},
        {"whitemode", "[N]", 0, 1, "white-light mode", "whitemode 2",
         lensValue<&C::setWhiteMode, &C::getWhiteMode, INT32_MIN, INT32_MAX, KEY_WHITE_MODE>},
        {"wdr", "", 0, 0, "WDR mode the ISP holds", "wdr", lensRead<&C::getWDR>},
        {"dnstate", "", 0, 0, "day/night state the ISP reports", "dnstate",
         lensRead<&C::getDNState>},
        {"ptz", "STATE", 1, 1, "PTZ run state", "ptz 1", cmdPtz},
        {"af", "", 0, 0, "autofocus statistic", "af", cmdAf},
        {"version", "", 0, 0, "camera version text", "version", cmdVersion},
        {"exec", "CMD", 1, 1, "execution status of an ISP command", "exec 1539", cmdExec},
        {"check", "(A,B,C)", 1, 1, "sensor check command (B = 2 reads the answer)", "check (1,2,0)",
         cmdCheck},
        {"clock", "HH:MM | system", 1, 1, "simulation: the device clock", "clock 08:00", cmdClock},
        {"daynight", "0|1", 1, 1, "simulation: the day/night state the ISP reports", "daynight 1",
         cmdDayNight},
        {"wait", "SECONDS", 1, 1, "simulation: let time pass so the worker thread runs", "wait 2",
         cmdWait},
        {"calls", "", 0, 0, "ISP calls and video notifications since the previous calls", "calls",
         cmdCalls},
        {"files", "[SCHEME [KEY...]]", 0, kAnyNumber,
         "stored parameter files decoded as (key, value) with key names", "files 0 34 2368",
         cmdFiles},
        {"snapshot", "FILE [--size WxH]", 1, 1,
         "simulation: one JPEG of the picture the settings make (16x16 to 3840x2160)",
         "snapshot now.jpg --size 640x360", cmdSnapshot},
        {"help", "[COMMAND | keys]", 0, 2,
         "every command, or one command with its example; keys: every key name and number",
         "help set", cmdHelp},
        {"quit", "", 0, 0, "end an interactive session", "quit", cmdQuit},
    };
    return table;
}

bool isHelpLine(const std::string& line) {
    const Args words = splitWords(line);
    size_t used = 0;
    const Command* found = findCommand(words, used);
    return found != nullptr && (found->run == cmdHelp ||
                                std::find(words.begin(), words.end(), "--help") != words.end());
}

bool runLine(Session& session, const std::string& line) {
    const Args words = splitWords(line);
    if (words.empty()) return true;
    size_t used = 0;
    const Command* found = findCommand(words, used);
    if (found == nullptr) {
        std::vector<std::string> firstWords, completions;
        for (const auto& command : commands()) {
            const std::string name = command.name;
            firstWords.push_back(name.substr(0, name.find(' ')));
            if (firstWords.back() == words[0] && name != words[0]) completions.push_back(name);
        }
        if (!completions.empty()) {
            std::string list;
            for (const auto& name : completions) list += (list.empty() ? "" : ", ") + name;
            printError(words[0] + " needs one more word: " + list);
            return false;
        }
        printError("unknown command: " + line.substr(line.find_first_not_of(' ')) +
                   suggestion(words[0], firstWords) + " (see --help)");
        return false;
    }
    const Args args(words.begin() + static_cast<long>(used), words.end());
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        showCommandHelp(*found);
        return true;
    }
    if (!countFits(*found, countedWords(args))) return usageError(*found);
    bool ok = false;
    try {
        ok = found->run(session, args);
    } catch (const std::exception& e) {
        // Whatever a command meets ends that command with an error line, never the run: the
        // rest of the run (the removal of a temporary device copy among it) still happens.
        printError(std::string(found->name) + ": " + e.what());
        ok = false;
    }
    flushTool();
    return ok;
}

bool splitCommands(const std::vector<std::string>& arguments, std::vector<std::string>& lines) {
    bool lastInWords = false;
    for (size_t i = 0; i < arguments.size();) {
        const std::string& first = arguments[i];
        if (first.find_first_of(" \t") != std::string::npos) {
            lines.push_back(first);  // a whole command line, as quoted
            lastInWords = false;
            ++i;
            continue;
        }
        Args words{first};
        if (i + 1 < arguments.size() && arguments[i + 1].find_first_of(" \t") == std::string::npos)
            words.push_back(arguments[i + 1]);  // a two-word name, if it is one
        size_t used = 0;
        const Command* command = findCommand(words, used);
        if (command == nullptr) {
            // A word no command begins: the previous command's when it came in words (runLine
            // then says how many it takes), else a line that runLine says is no command.
            if (lastInWords && !lines.empty()) {
                lines.back() += " " + first;
            } else {
                lines.push_back(first);
            }
            ++i;
            continue;
        }
        lastInWords = true;
        std::string line;
        for (size_t n = 0; n < used; ++n) line += (n ? " " : "") + arguments[i + n];
        i += used;
        // The words the command takes: its flags, and up to its most words.
        int counted = 0;
        while (i < arguments.size() && arguments[i].find_first_of(" \t") == std::string::npos) {
            const std::string& word = arguments[i];
            const bool flag = word.rfind("--", 0) == 0;
            if (!flag && command->mostWords != kAnyNumber && counted == command->mostWords) break;
            line += " " + word;
            ++i;
            if (!flag) {
                ++counted;
            } else if (takesValue(word) && i < arguments.size()) {
                line += " " + arguments[i++];
            }
        }
        lines.push_back(line);
    }
    return !lines.empty();
}

const UsageText& usageText() {
    static const UsageText text = {
        "plays the host of the image-sensor controller on a simulated camera",
        {
            {"[options] COMMAND...", "commands as words, or each quoted whole (below)"},
            {"[options] --script FILE", "one command per line"},
            {"[options]", "interactive prompt (or commands on stdin)"},
            {"[options] serve [...]", "web console and HTTP API (serve options below)"},
        },
        "sensorctl set brightness 60 calls scheme 1 calls flush files 1",
        "serve prints one line, \"serving on http://HOST:PORT/\" (https with TLS), and serves\n"
        "the console and its API there until SIGINT or SIGTERM. Without --password-file and\n"
        "SENSORCTL_PASSWORD a password is generated and printed once to standard error. On a\n"
        "loopback address only requests for that address are answered. The ONVIF Device,\n"
        "Media and Imaging services are at /onvif/device_service, /onvif/media_service and\n"
        "/onvif/imaging_service (the same user and password, WS-Security UsernameToken\n"
        "digest).",
        "Options come first (--name VALUE or --name=VALUE; -- ends them). Then an argument\n"
        "that holds a blank is one whole command (sensorctl \"set 34 60\" \"flush\");\n"
        "otherwise a command takes the words after it, up to the most its usage allows\n"
        "(set two, help two, flush none: sensorctl set brightness 60 flush), and the next\n"
        "word begins the next command. A command followed by --help shows its help.",
    };
    return text;
}

void printUsage(const std::vector<Option>& serveOptions) {
    const UsageText& text = usageText();
    say("sensorctl: %s.\n\n", text.summary);
    const char* lead = "usage:";
    for (const auto& form : text.synopsis) {
        say("%-6s sensorctl %-24s %s\n", lead, form.arguments, form.meaning);
        lead = "";
    }
    say("\n%s\n", indented(text.words).c_str());
    const auto sayOptions = [](const char* title, const std::vector<Option>& table) {
        say("\n%s:\n", title);
        for (const auto& option : table) {
            const std::string named =
                std::string(option.name) + (*option.value ? " " : "") + option.value;
            say("  %-18s %s\n", named.c_str(), option.help);
        }
    };
    sayOptions("options", options());
    say("\ncommands:\n");
    for (const auto& command : commands()) {
        say("  %-13s %-22s %s\n  %-13s %-22s e.g. %s\n", command.name, command.usage, command.help,
            "", "", command.example);
    }
    if (!serveOptions.empty()) {
        sayOptions("serve options", serveOptions);
        say("\n%s\n", indented(text.serving).c_str());
    }
    say("\nexample:\n  %s\n", text.example);
}

}  // namespace sensorctl
