#include "Commands.h"

#include <cstdio>
#include <exception>
#include <fstream>

#include "Check.h"
#include "Output.h"
#include "Snapshot.h"
#include "Text.h"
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

bool usageError(const Command& command) {
    printError(std::string("usage: ") + command.name + " " + command.usage);
    return false;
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
    say("%s: %s%s\n", what, ok ? "ok" : "failed", detail.c_str());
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
    if (!bracketed && a.size() != 2) return usageError(commands()[0]);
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
    return report("set", r == 0, r == 0 ? "" : " (key " + std::to_string(-r) + ")");
}

bool cmdGet(Session& s, const Args& a) {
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
    if (words.empty()) {
        printError("usage: get KEY... or get (KEY,KEY,...)");
        return false;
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
    say("%s\n", out.c_str());
    return true;
}

bool cmdAll(Session& s, const Args&) {
    std::string out;
    s.controller().getAllParameters(out);
    say("%s\n", out.c_str());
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
    if (a.size() != 1) {
        printError("usage: restore KEY");
        return false;
    }
    if (!needKey(s, a[0], key)) return false;
    return report("restore", s.controller().restore(static_cast<int>(key)) == 0);
}

bool cmdReload(Session& s, const Args&) {
    return report("reload", s.controller().resetToLastParameters());
}

bool cmdReset(Session& s, const Args&) {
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
    say("style: %zu bytes written to %s\n", document.size(), a[0].c_str());
    return true;
}

bool cmdRange(Session& s, const Args& a) {
    u32 key = 0;
    if (a.size() != 1) {
        printError("usage: range KEY");
        return false;
    }
    if (!needKey(s, a[0], key)) return false;
    int def = 0;
    std::string values;
    if (!s.controller().getSensorParamRange(static_cast<int>(key), def, values)) {
        printError("the ISP reports no value list for key " + a[0] +
                   " (ranges exist for 49, 50, 82 and 1537 when the ISP lists them)");
        return false;
    }
    if (values.empty()) {
        say("range of %u: a span (lowest..highest), no value list\n", key);
    } else {
        say("range of %u: default %d, values %s\n", key, def, values.c_str());
    }
    return true;
}

bool cmdStatus(Session& s, const Args&) {
    ISensorController& c = s.controller();
    bool wdr = false, beaway = false;
    c.getShowWDRFalg(wdr);
    c.getShowBeawayFalg(beaway);
    say("initialised: %s\n", c.getSensorStatus() ? "yes" : "no");
    say("device: %s, library output in %s\n", s.root().c_str(), libraryLogPath().c_str());
    say("channel: %d, module id %d, device type %u\n", c.m_nCameraID, c.getSensorType(),
        c.m_stSysConf.nDeviceType);
    say("scheme in force: %d (last %d), %u user schemes, %u keys per set\n", c.m_nCurScheme,
        c.m_nLastScheme, c.m_stSysConf.nSchemeSum, c.m_nKeyValSum);
    say("parameter mode: %d, scheme mode: %s, LPR device: %s\n", c.m_nParamMode,
        c.m_bTimedScheme ? "time schedule" : (c.m_bDNScheme ? "day/night" : "none"),
        c.m_bLprDevice ? "yes" : "no");
    say("style shows WDR: %s, orientation: %s; flags 0x%02x\n", wdr ? "yes" : "no",
        beaway ? "yes" : "no", c.m_nFlags.load());
    return true;
}

bool cmdClock(Session&, const Args& a) {
    int hour = 0, minute = 0;
    if (a.size() == 1 && a[0] == "system") {
        platform_sim::useSystemClock();
        say("clock: system time\n");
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
    say("clock: %02d:%02d\n", hour, minute);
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
    say("day/night state: %d (%s)\n", state, state ? "night" : "day");
    return true;
}

bool cmdWait(Session&, const Args& a) {
    double seconds = 0;
    if (a.size() != 1 || !parseSeconds(a[0], seconds)) {
        printError("usage: wait SECONDS");
        return false;
    }
    const long whole = static_cast<long>(seconds);
    const long micro = static_cast<long>((seconds - static_cast<double>(whole)) * 1e6);
    QuarxTime::wait(QuarxTime(whole, micro));
    say("waited %s s\n", a[0].c_str());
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
    if (!a.empty()) {
        printError("no arguments expected, not " + a[0]);
        return false;
    }
    return report("lens", (s.controller().*op)() == 1);
}

// The value of a lens or light command: within lowest..highest, and for a command that sets a
// parameter (key) what the style allows for it now.
bool needLensValue(Session& s, const Args& a, int lowest, int highest, u32 key, int& value) {
    if (a.size() > 1) {
        printError("one value at most, not " + std::to_string(a.size()));
        return false;
    }
    if (key == 0) return needInt(a[0], value) && needIntIn(a[0], lowest, highest, value);
    KeyVal pair{};
    std::string error;
    if (!s.unrecorded([&] {
              return ParameterCheck(s.controller());
          }).check(std::to_string(key), a[0], s.options().force, pair, error)) {
        printError(error);
        return false;
    }
    value = pair.value;
    return true;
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

bool cmdZoomValue(Session& s, const Args& a) {
    int position = 0, ratio = 0;
    if (!a.empty()) {
        return needInt(a[0], position) && report("set", s.controller().setZoomValue(position) == 1);
    }
    if (s.controller().getZoomValue(position, ratio) != 1) return report("read", false);
    say("zoom position %d, ratio %d.%03dx\n", position, ratio / 1000, ratio % 1000);
    return true;
}

bool cmdPtz(Session& s, const Args& a) {
    int state = 0;
    if (a.size() != 1 || !needInt(a[0], state)) {
        printError("usage: ptz STATE");
        return false;
    }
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
    if (a.size() != 1 || !needInt(a[0], cmd)) {
        printError("usage: exec CMD");
        return false;
    }
    if (s.controller().getCmdExecStatus(cmd, status) != 1) return report("read", false);
    say("%d\n", status);
    return true;
}

bool cmdCheck(Session& s, const Args& a) {
    if (a.size() != 1) {
        printError("usage: check (A,B,C)");
        return false;
    }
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

bool cmdHelp(Session&, const Args& a) {
    if (a.empty()) {
        printUsage();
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
            say("%s%s%s\n  %s\n  e.g. %s\n", command.name, *command.usage ? " " : "", command.usage,
                command.help, command.example);
            found = true;
        }
        names.push_back(name);
    }
    if (!found) {
        printError("no command " + wanted + " (did you mean '" + closest(wanted, names) + "'?)");
    }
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
        {"--script", "FILE", "run the commands of FILE, one a line"},
        {"--channel", "N", "channel number, 1 or more (default 1)"},
        {"--device-type", "N", "device type written to the machine information first"},
        {"--debug", "N", "debug level written to the debug sign file (7 shows every trace)"},
        {"--sleep-scale", "X", "scale of every simulated wait (default 1; 0.01 for quick runs)"},
        {"--force", "", "set sends values the style does not allow now"},
        {"--verbose", "", "the library's own output on the terminal too (always in sensorctl.log)"},
        {"--man", "", "print the manual page (roff), the one man sensorctl shows"},
        {"--help", "", "this text"},
    };
    return table;
}

const std::vector<Command>& commands() {
    using C = ISensorController;
    static const std::vector<Command> table = {
        {"set", "[--force] KEY VALUE | (K,V)(K,V)...",
         "set parameters (values the style allows now, unless --force)", "set brightness 60",
         cmdSet},
        {"get", "KEY... | (KEY,KEY,...)", "read parameters", "get 34 2384", cmdGet},
        {"all", "", "every parameter of the scheme in force", "all", cmdAll},
        {"scheme", "[N]", "switch to scheme N (the last is the factory set), or show it",
         "scheme 1", cmdScheme},
        {"mode", "[0|1]", "parameter mode: automatic scheme switching on or off", "mode 0",
         cmdMode},
        {"flush", "", "save the scheme in force to its file", "flush", cmdFlush},
        {"restore", "KEY", "send the cached value of KEY to the ISP again", "restore 34",
         cmdRestore},
        {"reload", "", "apply the last saved set of the scheme in force", "reload", cmdReload},
        {"reset", "", "factory reset: every scheme back to the factory set", "reset", cmdReset},
        {"export", "FILE [--live]",
         "the settings document of every user scheme, as stored (--live: as held now)",
         "export tuning.json", cmdExport},
        {"import", "FILE [--lenient] [--force]",
         "check a settings document whole, then write every scheme in one change",
         "import tuning.json", cmdImport},
        {"diff", "FILE [--live] [--lenient] [--force]",
         "the values a settings document would change, scheme by scheme", "diff tuning.json",
         cmdDiff},
        {"style", "[FILE]", "the dynamic style document: a summary, or the XML into FILE",
         "style style.xml", cmdStyle},
        {"range", "KEY", "default and allowed values the ISP reports for KEY", "range 49",
         cmdRange},
        {"status", "", "state of the channel", "status", cmdStatus},
        {"focus far", "", "focus step far", "focus far", lensAction<&C::focusFar>},
        {"focus near", "", "focus step near", "focus near", lensAction<&C::focusNear>},
        {"focus pos", "[N]", "focus motor position", "focus pos 1200",
         lensValue<&C::setFocusValue, &C::getFocusValue>},
        {"focus mode", "[N]", "focus mode", "focus mode 1",
         lensValue<&C::setFocusMode, &C::getFocusMode>},
        {"zoom in", "", "zoom step in", "zoom in", lensAction<&C::zoomIn>},
        {"zoom out", "", "zoom step out", "zoom out", lensAction<&C::zoomOut>},
        {"zoom pos", "[N]", "zoom motor position (without N: position and ratio)", "zoom pos 24576",
         cmdZoomValue},
        {"iris up", "", "open the iris a step", "iris up", lensAction<&C::irisUp>},
        {"iris down", "", "close the iris a step", "iris down", lensAction<&C::irisDown>},
        {"iris pos", "[N]", "iris position (256 to 25600)", "iris pos 1000",
         lensValue<&C::setIrisValue, &C::getIrisValue, 256, 25600>},
        {"shutter up", "", "next longer maximum shutter of the allowed list", "shutter up",
         lensAction<&C::shutterUp>},
        {"shutter down", "", "previous maximum shutter of the allowed list", "shutter down",
         lensAction<&C::shutterDown>},
        {"shutter pos", "[N]", "maximum shutter as a position in the allowed list", "shutter pos 2",
         lensValue<&C::setShutterValue, &C::getShutterValue>},
        {"ir", "[0|1]", "infrared switch (turning it on turns white light off)", "ir 1",
         lensValue<&C::setIRSwitch, &C::getIRSwitch, 0, 1, KEY_IR_SWITCH>},
        {"white", "[0|1]", "white-light switch (turning it on turns infrared off)", "white 1",
         lensValue<&C::setWhiteSwitch, &C::getWhiteSwitch, 0, 1, KEY_WHITE_SWITCH>},
        {"whitemode", "[N]", "white-light mode", "whitemode 2",
         lensValue<&C::setWhiteMode, &C::getWhiteMode, INT32_MIN, INT32_MAX, KEY_WHITE_MODE>},
        {"wdr", "", "WDR mode the ISP holds", "wdr", lensRead<&C::getWDR>},
        {"dnstate", "", "day/night state the ISP reports", "dnstate", lensRead<&C::getDNState>},
        {"ptz", "STATE", "PTZ run state", "ptz 1", cmdPtz},
        {"af", "", "autofocus statistic", "af", cmdAf},
        {"version", "", "camera version text", "version", cmdVersion},
        {"exec", "CMD", "execution status of an ISP command", "exec 1539", cmdExec},
        {"check", "(A,B,C)", "sensor check command (B = 2 reads the answer)", "check (1,2,0)",
         cmdCheck},
        {"clock", "HH:MM | system", "simulation: the device clock", "clock 08:00", cmdClock},
        {"daynight", "0|1", "simulation: the day/night state the ISP reports", "daynight 1",
         cmdDayNight},
        {"wait", "SECONDS", "simulation: let time pass so the worker thread runs", "wait 2",
         cmdWait},
        {"calls", "", "ISP calls and video notifications since the previous calls", "calls",
         cmdCalls},
        {"files", "[SCHEME [KEY...]]",
         "stored parameter files decoded as (key, value) with key names", "files 0 34 2368",
         cmdFiles},
        {"snapshot", "FILE [--size WxH]",
         "simulation: one JPEG of the picture the settings make (16x16 to 3840x2160)",
         "snapshot now.jpg --size 640x360", cmdSnapshot},
        {"help", "[COMMAND]", "every command, or one command with its example", "help set",
         cmdHelp},
        {"quit", "", "end an interactive session", "quit", cmdQuit},
    };
    return table;
}

bool runLine(Session& session, const std::string& line) {
    const Args words = splitWords(line);
    if (words.empty()) return true;
    const Command* found = nullptr;
    size_t used = 0;
    for (const auto& command : commands()) {
        const std::string name = command.name;
        const bool twoWords = name.find(' ') != std::string::npos;
        if (twoWords && words.size() >= 2 && name == words[0] + " " + words[1]) {
            found = &command;
            used = 2;
            break;
        }
        if (!twoWords && name == words[0]) {
            found = &command;
            used = 1;
        }
    }
    if (found == nullptr) {
        std::vector<std::string> firstWords;
        for (const auto& command : commands()) {
            const std::string name = command.name;
            firstWords.push_back(name.substr(0, name.find(' ')));
        }
        printError("unknown command: " + line.substr(line.find_first_not_of(' ')) +
                   " (did you mean '" + closest(words[0], firstWords) + "'? see --help)");
        return false;
    }
    bool ok = false;
    try {
        ok = found->run(session, Args(words.begin() + static_cast<long>(used), words.end()));
    } catch (const std::exception& e) {
        // Whatever a command meets ends that command with an error line, never the run: the
        // rest of the run (the removal of a temporary device copy among it) still happens.
        printError(std::string(found->name) + ": " + e.what());
        ok = false;
    }
    flushTool();
    return ok;
}

const UsageText& usageText() {
    static const UsageText text = {
        "plays the host of the image-sensor controller on a simulated camera",
        {
            {"[options] [COMMAND...]", "each COMMAND is one quoted command line"},
            {"[options] --script FILE", "one command per line"},
            {"[options]", "interactive prompt (or commands on stdin)"},
            {"[options] serve [...]", "web console and HTTP API (serve options below)"},
        },
        R"(sensorctl "set 34 60" "calls" "scheme 1" "calls" "flush" "files 1")",
        "serve prints one line, \"serving on http://HOST:PORT/\" (https with TLS), and serves\n"
        "the console and its API there until SIGINT or SIGTERM. Without --password-file and\n"
        "SENSORCTL_PASSWORD a password is generated and printed once to standard error. On a\n"
        "loopback address only requests for that address are answered. The ONVIF Device,\n"
        "Media and Imaging services are at /onvif/device_service, /onvif/media_service and\n"
        "/onvif/imaging_service (the same user and password, WS-Security UsernameToken\n"
        "digest).",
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
