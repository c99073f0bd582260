#include "Commands.h"

#include <cstdio>
#include <fstream>

#include "Text.h"
#include "sim/PlatformSim.h"
#include "technic/QuarxTime.h"

namespace sensorctl {

namespace {

bool usageError(const Command& command) {
    printError(std::string("usage: ") + command.name + " " + command.usage);
    return false;
}

bool needInt(const std::string& text, int& value) {
    if (parseInt(text, value)) return true;
    printError("not a number: " + text);
    return false;
}

bool needKey(Session& session, const std::string& text, u32& key) {
    if (session.parseKey(text, key)) return true;
    printError("unknown key: " + text + " (not in the key-command map or the parameter sets)");
    return false;
}

// A host operation's verdict: 1/true/0 as the operation defines success.
bool report(const char* what, bool ok, const std::string& detail = "") {
    std::printf("%s: %s%s\n", what, ok ? "ok" : "failed", detail.c_str());
    if (!ok) printError(std::string(what) + " failed");
    return ok;
}

// A parameter text is "(k,v)..." with balanced parentheses and only numbers inside.
bool validParameterText(const std::string& text) {
    if (text.empty() || text.front() != '(' || text.back() != ')') return false;
    int depth = 0;
    for (char ch : text) {
        if (ch == '(')
            depth++;
        else if (ch == ')')
            depth--;
        else if (!(ch == ',' || ch == '-' || (ch >= '0' && ch <= '9')))
            return false;
        if (depth < 0 || depth > 1) return false;
    }
    return depth == 0;
}

bool cmdSet(Session& s, const Args& a) {
    ISensorController& c = s.controller();
    if (a.size() == 1) {
        if (!validParameterText(a[0])) {
            printError("bad parameter text: " + a[0] + " (expected (key,value)(key,value)...)");
            return false;
        }
        const int r = c.setParameters(a[0], true);
        return report("set", r == 0, r == 0 ? "" : " (key " + std::to_string(-r) + ")");
    }
    u32 key = 0;
    int value = 0;
    if (a.size() != 2 || !needKey(s, a[0], key) || !needInt(a[1], value)) {
        return a.size() == 2 ? false : usageError(commands()[0]);
    }
    const int r = c.setParameter(static_cast<int>(key), value, true);
    return report("set", r == 0, r == 0 ? "" : " (key " + std::to_string(-r) + ")");
}

bool cmdGet(Session& s, const Args& a) {
    std::string ids;
    if (a.size() == 1 && a[0].front() == '(') {
        ids = a[0];
    } else {
        if (a.empty()) {
            printError("usage: get KEY... or get (KEY,KEY,...)");
            return false;
        }
        for (const auto& word : a) {
            u32 key = 0;
            if (!needKey(s, word, key)) return false;
            ids += (ids.empty() ? "(" : ",") + std::to_string(key);
        }
        ids += ")";
    }
    std::string out;
    if (!s.controller().getParameters(ids, out)) {
        printError("bad id list: " + ids);
        return false;
    }
    std::printf("%s\n", out.c_str());
    return true;
}

bool cmdAll(Session& s, const Args&) {
    std::string out;
    s.controller().getAllParameters(out);
    std::printf("%s\n", out.c_str());
    return true;
}

bool cmdScheme(Session& s, const Args& a) {
    ISensorController& c = s.controller();
    int scheme = 0;
    if (a.empty()) {
        c.getParamScheme(scheme);
        std::printf("scheme in force: %d\n", scheme);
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
        std::printf("parameter mode: %d (%s)\n", mode, mode ? "automatic switching" : "off");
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
    const int r = s.controller().flush();
    std::string why;
    if (r == 505) why = " (start time after 24:00)";
    if (r == 506) why = " (end time after 24:00)";
    if (r == 507) why = " (start time not before end time)";
    if (r == -1) why = " (nothing saved)";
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
    std::printf("style: %zu bytes written to %s\n", document.size(), a[0].c_str());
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
        std::printf("range of %u: a span (lowest..highest), no value list\n", key);
    } else {
        std::printf("range of %u: default %d, values %s\n", key, def, values.c_str());
    }
    return true;
}

bool cmdStatus(Session& s, const Args&) {
    ISensorController& c = s.controller();
    bool wdr = false, beaway = false;
    c.getShowWDRFalg(wdr);
    c.getShowBeawayFalg(beaway);
    std::printf("initialised: %s\n", c.getSensorStatus() ? "yes" : "no");
    std::printf("channel: %d, module id %d, device type %u\n", c.m_nCameraID, c.getSensorType(),
                c.m_stSysConf.nDeviceType);
    std::printf("scheme in force: %d (last %d), %u user schemes, %u keys per set\n", c.m_nCurScheme,
                c.m_nLastScheme, c.m_stSysConf.nSchemeSum, c.m_nKeyValSum);
    std::printf("parameter mode: %d, scheme mode: %s, LPR device: %s\n", c.m_nParamMode,
                c.m_bTimedScheme ? "time schedule" : (c.m_bDNScheme ? "day/night" : "none"),
                c.m_bLprDevice ? "yes" : "no");
    std::printf("style shows WDR: %s, orientation: %s; flags 0x%02x\n", wdr ? "yes" : "no",
                beaway ? "yes" : "no", c.m_nFlags.load());
    return true;
}

bool cmdClock(Session&, const Args& a) {
    int hour = 0, minute = 0;
    if (a.size() == 1 && a[0] == "system") {
        platform_sim::useSystemClock();
        std::printf("clock: system time\n");
        return true;
    }
    if (a.size() != 1 || std::sscanf(a[0].c_str(), "%d:%d", &hour, &minute) != 2 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59) {
        printError("usage: clock HH:MM or clock system");
        return false;
    }
    platform_sim::setClock(hour, minute);
    std::printf("clock: %02d:%02d\n", hour, minute);
    return true;
}

bool cmdDayNight(Session& s, const Args& a) {
    int state = 0;
    if (a.size() != 1 || !needInt(a[0], state)) {
        printError("usage: daynight 0|1");
        return false;
    }
    platform_sim::setIspValue(s.ispChannel(), IA_CMD_UI_DN_STATE, state);
    std::printf("day/night state: %d (%s)\n", state, state ? "night" : "day");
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
    std::printf("waited %s s\n", a[0].c_str());
    return true;
}

bool cmdCalls(Session& s, const Args&) {
    showCalls(s);
    return true;
}

bool cmdFiles(Session& s, const Args& a) {
    int scheme = -1;
    if (!a.empty() && !needInt(a[0], scheme)) return false;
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
bool lensAction(Session& s, const Args&) {
    return report("lens", (s.controller().*op)() == 1);
}

// Lens and exposure values: with an argument set it, without read it.
template <int (ISensorController::*set)(int), int (ISensorController::*get)(int&)>
bool lensValue(Session& s, const Args& a) {
    int value = 0;
    if (a.empty()) {
        if ((s.controller().*get)(value) != 1) return report("read", false);
        std::printf("%d\n", value);
        return true;
    }
    if (!needInt(a[0], value)) return false;
    return report("set", (s.controller().*set)(value) == 1);
}

template <int (ISensorController::*get)(int&)>
bool lensRead(Session& s, const Args&) {
    int value = 0;
    if ((s.controller().*get)(value) != 1) return report("read", false);
    std::printf("%d\n", value);
    return true;
}

bool cmdZoomValue(Session& s, const Args& a) {
    int position = 0, ratio = 0;
    if (!a.empty()) {
        return needInt(a[0], position) && report("set", s.controller().setZoomValue(position) == 1);
    }
    if (s.controller().getZoomValue(position, ratio) != 1) return report("read", false);
    std::printf("zoom position %d, ratio %d.%03dx\n", position, ratio / 1000, ratio % 1000);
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
    std::printf("%u\n", statistic);
    return true;
}

bool cmdVersion(Session& s, const Args&) {
    std::string version;
    if (s.controller().getCameraVerInf(version) != 1) return report("read", false);
    std::printf("%s\n", version.c_str());
    return true;
}

bool cmdExec(Session& s, const Args& a) {
    int cmd = 0, status = 0;
    if (a.size() != 1 || !needInt(a[0], cmd)) {
        printError("usage: exec CMD");
        return false;
    }
    if (s.controller().getCmdExecStatus(cmd, status) != 1) return report("read", false);
    std::printf("%d\n", status);
    return true;
}

bool cmdCheck(Session& s, const Args& a) {
    if (a.size() != 1) {
        printError("usage: check (A,B,C)");
        return false;
    }
    std::string io = a[0];
    const int r = s.controller().SensorCheck(io);
    std::printf("check: result %d, answer %s\n", r, io.c_str());
    return r == 0 || report("check", false);
}

bool cmdHelp(Session&, const Args&) {
    printUsage();
    return true;
}

bool cmdQuit(Session&, const Args&) {
    return true;
}

}  // namespace

const std::vector<Command>& commands() {
    using C = ISensorController;
    static const std::vector<Command> table = {
        {"set", "KEY VALUE | (KEY,VALUE)(KEY,VALUE)...",
         "set parameters (cached in the scheme in force)", "set 34 60", cmdSet},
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
        {"style", "[FILE]", "the dynamic style document: a summary, or the XML into FILE",
         "style /tmp/style.xml", cmdStyle},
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
         lensValue<&C::setIrisValue, &C::getIrisValue>},
        {"shutter up", "", "next longer maximum shutter of the allowed list", "shutter up",
         lensAction<&C::shutterUp>},
        {"shutter down", "", "previous maximum shutter of the allowed list", "shutter down",
         lensAction<&C::shutterDown>},
        {"shutter pos", "[N]", "maximum shutter as a position in the allowed list", "shutter pos 2",
         lensValue<&C::setShutterValue, &C::getShutterValue>},
        {"ir", "[0|1]", "infrared switch (turning it on turns white light off)", "ir 1",
         lensValue<&C::setIRSwitch, &C::getIRSwitch>},
        {"white", "[0|1]", "white-light switch (turning it on turns infrared off)", "white 1",
         lensValue<&C::setWhiteSwitch, &C::getWhiteSwitch>},
        {"whitemode", "[N]", "white-light mode", "whitemode 2",
         lensValue<&C::setWhiteMode, &C::getWhiteMode>},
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
        {"calls", "", "ISP calls and video notifications since the previous command", "calls",
         cmdCalls},
        {"files", "[SCHEME [KEY...]]",
         "stored parameter files decoded as (key, value) with key names", "files 0 34 2368",
         cmdFiles},
        {"help", "", "this list", "help", cmdHelp},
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
    // `calls` shows what happened since the previous command; every other command starts a
    // new record.
    if (found->run != cmdCalls) {
        platform_sim::clearIspCalls();
        session.video().take();
    }
    const bool ok = found->run(session, Args(words.begin() + static_cast<long>(used), words.end()));
    std::fflush(stdout);
    return ok;
}

void printUsage() {
    std::printf(
        "sensorctl: plays the host of the image-sensor controller on a simulated camera.\n\n"
        "usage: sensorctl [options] [COMMAND...]     each COMMAND is one quoted command line\n"
        "       sensorctl [options] --script FILE    one command per line\n"
        "       sensorctl [options]                  interactive prompt (or commands on stdin)\n\n"
        "options:\n"
        "  --root DIR         use DIR as the device and keep its state between runs\n"
        "                     (default: a fresh temporary copy of examples/device)\n"
        "  --sample DIR       the tree to copy when no --root is given\n"
        "  --keep             keep the fresh copy after the run\n"
        "  --channel N        channel number (default 1)\n"
        "  --device-type N    device type written to the machine information first\n"
        "  --debug N          debug level written to the debug sign file (7 shows every trace)\n"
        "  --sleep-scale X    scale of every simulated wait (default 1; 0.01 for quick runs)\n"
        "  --help             this text\n\n"
        "commands:\n");
    for (const auto& command : commands()) {
        std::printf("  %-13s %-22s %s\n  %-13s %-22s e.g. %s\n", command.name, command.usage,
                    command.help, "", "", command.example);
    }
    std::printf(
        "\nexample:\n"
        "  sensorctl \"set 34 60\" \"calls\" \"scheme 1\" \"calls\" \"flush\" \"files 1\"\n");
}

}  // namespace sensorctl
