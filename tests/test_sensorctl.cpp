// End-to-end scenarios: sensorctl scripts on a copy of the sample device, checked by what the
// tool prints and what it leaves on the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "store/ParamFiles.h"
#include "support/ParamSupport.h"
#include "support/TestSupport.h"
#include "support/ToolSupport.h"

namespace fs = std::filesystem;

// The emulator that runs the tool in a cross build; empty on the build machine.
#ifndef SENSORCTL_LAUNCHER
#define SENSORCTL_LAUNCHER ""
#endif

namespace {

using sensor_test::runShell;
using sensor_test::shellQuote;
using sensor_test::ToolRun;

// A folder of this test program's own, removed at its end: the tool's temporary device copies
// go there (TMPDIR), never into the shared temporary folder.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "sensorctl-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        m_path = pattern;
        fs::create_directories(m_path + "/tmp");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

const std::string& scratch() {
    static const ScratchFolder folder;
    return folder.path();
}

// `prefix` is a command that starts the tool.
std::string toolCommand(const std::vector<std::string>& args, const std::string& prefix = "") {
    std::string command = "TMPDIR=" + shellQuote(scratch() + "/tmp") + " " + prefix +
                          " " SENSORCTL_LAUNCHER " " + shellQuote(SENSORCTL_PATH) +
                          " --sleep-scale 0.01";
    for (const auto& arg : args) command += " " + shellQuote(arg);
    return command;
}

// Runs sensorctl with the arguments; standard error goes with standard output.
ToolRun sensorctl(const std::vector<std::string>& args, const std::string& prefix = "") {
    return runShell(toolCommand(args, prefix) + " 2>&1 </dev/null");
}

bool has(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
}

// The tool's temporary device copies left in the scratch folder.
size_t leftCopies() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch() + "/tmp")) ++count;
    return count;
}

// A copy of the sample device that the scenarios keep their state in (--root).
class SensorctlScenario : public ::testing::Test {
  protected:
    SensorctlScenario() : m_root(true) {}
    ToolRun onDevice(std::vector<std::string> commands, const std::string& prefix = "") {
        commands.insert(commands.begin(), {"--root", m_root.path()});
        return sensorctl(commands, prefix);
    }
    std::vector<KeyVal> storedSet(int scheme) {
        return sensor_test::readKeyValFile(getParamFileName(1, scheme));
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every file of the device's parameter folder, with its bytes.
    std::map<std::string, std::string> parameterFiles() {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(m_root.host("/mnt/mtd/code/config_file"))) {
            files[entry.path().filename().string()] = read(entry.path().string());
        }
        return files;
    }
    static s32 valueOf(const std::vector<KeyVal>& set, u32 key) {
        for (const auto& kv : set) {
            if (kv.key == key) return kv.value;
        }
        return INT32_MIN;
    }

    sensor_test::TempDeviceRoot m_root;
};

TEST_F(SensorctlScenario, FirstBootWritesEverySchemeAndTheVersion) {
    const ToolRun run = onDevice({"status", "calls"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("initialised: yes"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("scheme in force: 0"), std::string::npos);
    for (int scheme = 0; scheme < 4; ++scheme) {
        EXPECT_FALSE(storedSet(scheme).empty()) << "scheme " << scheme;
    }
    EXPECT_EQ(storedSet(0).front().key, 8000u);
    u32 version = 0;
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version, 8u);
}

TEST_F(SensorctlScenario, SavedSettingsSurviveARestart) {
    const ToolRun first = onDevice({"set 34 61", "calls", "flush"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("SET     34    KEY_BRIGHTNESS                   61"),
              std::string::npos)
        << first.output;
    EXPECT_EQ(valueOf(storedSet(0), 34), 61);

    const ToolRun second = onDevice({"get --raw 34"});
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("(34,61)"), std::string::npos) << second.output;
}

// With the factory set in force the library's flush writes nothing (and answers 0): the tool
// says so and fails rather than printing "flush: ok".
TEST_F(SensorctlScenario, FlushWithTheFactorySetInForceSavesNothingAndSaysSo) {
    ASSERT_EQ(onDevice({"status"}).status, 0);
    const auto before = storedSet(0);
    const ToolRun run = onDevice({"mode 0", "scheme 4", "flush"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(run.output.find("flush: failed (nothing saved: the factory set is in force)") !=
                std::string::npos)
        << run.output;
    EXPECT_TRUE(run.output.find("sensorctl: error: flush failed") != std::string::npos);
    EXPECT_TRUE(run.output.find("flush: ok") == std::string::npos);
    EXPECT_EQ(storedSet(0), before);
}

// The log on the device's flash is bounded: once it would pass 1 MiB it becomes
// sensorctl.log.1, the older ones move up to .3, the oldest is dropped, and a new one begins.
TEST_F(SensorctlScenario, TheLogIsRotatedAtItsSizeKeepingThreeOldOnes) {
    ASSERT_EQ(onDevice({"status"}).status, 0);
    constexpr size_t kCap = size_t{1} << 20;
    const std::string full(kCap - 100, 'a');
    std::ofstream(m_root.host("/sensorctl.log")) << full;
    std::ofstream(m_root.host("/sensorctl.log.1")) << "old 1";
    std::ofstream(m_root.host("/sensorctl.log.2")) << "old 2";
    std::ofstream(m_root.host("/sensorctl.log.3")) << "old 3";

    const ToolRun run = onDevice({"--debug", "7", "status", "style"});
    ASSERT_EQ(run.status, 0) << run.output;

    const auto read = [&](const char* name) {
        std::ifstream in(m_root.host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string log, first, second, third;
    log = read("/sensorctl.log");
    first = read("/sensorctl.log.1");
    second = read("/sensorctl.log.2");
    third = read("/sensorctl.log.3");
    EXPECT_FALSE(fs::exists(m_root.host("/sensorctl.log.4")));
    EXPECT_TRUE(first.starts_with(full));
    EXPECT_LE(first.size(), kCap);
    EXPECT_EQ(second, "old 1");
    EXPECT_EQ(third, "old 2");
    EXPECT_GT(log.size(), 0u);
    EXPECT_LE(log.size(), kCap);
    EXPECT_NE(log.find("[sensor dbg]"), std::string::npos);
}

TEST_F(SensorctlScenario, FlushIntoAnUnwritableFolderFailsAndSaysSo) {
    ASSERT_EQ(onDevice({"status"}).status, 0);
    const fs::path folder = m_root.host("/mnt/mtd/code/config_file");
    fs::permissions(folder, fs::perms(0555));
    // Root writes whatever the modes say unless it gives up the capabilities for that.
    const ToolRun run =
        onDevice({"set 34 61", "flush"},
                 geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search" : "");
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("flush: failed -1 (nothing saved)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("sensorctl: error: flush failed"), std::string::npos) << run.output;
    EXPECT_NE(valueOf(storedSet(0), 34), 61);
    const ToolRun second = onDevice({"get --raw 34"});
    EXPECT_EQ(second.output.find("(34,61)"), std::string::npos) << second.output;
}

TEST_F(SensorctlScenario, UnsavedSettingsAreGoneAfterARestart) {
    ASSERT_EQ(onDevice({"set 34 62"}).status, 0);
    const ToolRun second = onDevice({"get --raw 34"});
    EXPECT_EQ(second.output.find("(34,62)"), std::string::npos) << second.output;
}

TEST_F(SensorctlScenario, TimeScheduleSwitchesAcrossAWindow) {
    // Scheme 0 covers the night until 08:00, scheme 1 08:00 to 20:00 (the sample's window).
    const ToolRun run = onDevice({"set 8001 0", "set 8003 8", "flush", "set 8000 1", "clock 07:59",
                                  "wait 30", "scheme", "clock 08:00", "wait 30", "scheme",
                                  "clock 20:00", "wait 30", "scheme"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string expected = "scheme in force: 0";
    const size_t first = run.output.find(expected);
    const size_t second = run.output.find("scheme in force: 1", first);
    const size_t third = run.output.find(expected, second);
    EXPECT_NE(first, std::string::npos) << run.output;
    EXPECT_NE(second, std::string::npos) << run.output;
    EXPECT_NE(third, std::string::npos) << run.output;
}

TEST_F(SensorctlScenario, DayNightStateSwitchesBetweenSchemesZeroAndOne) {
    const ToolRun run = onDevice(
        {"set 8000 2", "daynight 1", "wait 30", "scheme", "daynight 0", "wait 30", "scheme"});
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t night = run.output.find("scheme in force: 1");
    EXPECT_NE(night, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("scheme in force: 0", night), std::string::npos) << run.output;
}

TEST_F(SensorctlScenario, FactoryResetBringsEveryFileBackToTheFactorySet) {
    ASSERT_EQ(onDevice({"set 34 70", "flush", "scheme 1", "set 2337 10", "flush"}).status, 0);
    ASSERT_EQ(valueOf(storedSet(0), 34), 70);
    const ToolRun run = onDevice({"reset --yes", "status"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("scheme in force: 0"), std::string::npos) << run.output;
    const auto scheme0 = storedSet(0);
    for (int scheme = 1; scheme < 4; ++scheme) {
        const auto set = storedSet(scheme);
        ASSERT_EQ(set.size(), scheme0.size());
        for (size_t i = 5; i < set.size(); ++i) EXPECT_EQ(set[i].value, scheme0[i].value);
    }
    EXPECT_NE(valueOf(scheme0, 34), 70);
    EXPECT_NE(valueOf(storedSet(1), 2337), 10);
}

TEST(SensorctlErrors, EachMistakeGivesOneClearLineAndAFailureStatus) {
    sensor_test::TempDeviceRoot root(true);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--root", root.path(), "sheme 1"}, 1, "unknown command: sheme 1 (did you mean 'scheme'"},
        {{"--root", root.path(), "set 99999 1"}, 1, "unknown key: 99999"},
        {{"--root", root.path(), "set (34,1"}, 1, "bad parameter text: (34,1"},
        {{"--root", root.path(), "get --raw (34"}, 1, "bad id list"},
        {{"--root", root.path(), "scheme 9"}, 1, "no scheme 9"},
        {{"--root", root.path() + "/missing"}, 2, "device root not found"},
        {{"--bogus"}, 2, "unknown option: --bogus"},
    };
    for (const auto& c : cases) {
        const ToolRun run = sensorctl(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find("sensorctl: error: " + c.message), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("terminate"), std::string::npos) << run.output;
    }
}

// A snapshot is one JPEG of the given size; a size outside 16x16..3840x2160 is one error line
// and status 1, and writes nothing.
TEST(SensorctlSnapshot, WritesOneJpegOfTheSizeAndRefusesOthers) {
#ifdef SENSORCTL_PICTURE
    const struct {
        std::string size;
        bool ok;
    } cases[] = {{"16x16", true},    {"640x360", true},  {"3840x2160", true}, {"15x16", false},
                 {"16x2161", false}, {"3841x10", false}, {"640", false},      {"0x0", false}};
    for (const auto& c : cases) {
        const std::string file = scratch() + "/snap-" + c.size + ".jpg";
        const ToolRun run =
            sensorctl({"set brightness 70", "snapshot " + file + " --size " + c.size});
        if (!c.ok) {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_TRUE(has(run.output,
                            "sensorctl: error: snapshot: --size takes WxH from 16x16 "
                            "to 3840x2160"))
                << run.output;
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(has(run.output, "snapshot: " + file + " (" + c.size + ", ")) << run.output;
        std::ifstream in(file, std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ASSERT_GT(jpeg.size(), 4U) << c.size;
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8") << c.size;
        EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9") << c.size;
    }
#else
    const ToolRun run = sensorctl({"snapshot " + scratch() + "/snap.jpg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.output, "built without the simulated picture")) << run.output;
#endif
}

// The manual page comes from the tables --help prints: every option and every example of the
// help text is on the page (minus signs escaped as roff wants them).
TEST(SensorctlHelp, ManualPageShowsEveryOptionAndExampleOfTheHelp) {
    const ToolRun help = sensorctl({"--help"});
    const ToolRun manual = sensorctl({"--man"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(manual.status, 0);
    EXPECT_EQ(manual.output.rfind(".TH SENSORCTL 1", 0), 0u) << manual.output.substr(0, 80);
    const auto roff = [](std::string text) {
        for (size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2) {
            text.insert(at, "\\");
        }
        return text;
    };
    std::vector<std::string> shown;
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t example = line.find("e.g. ");
        if (example != std::string::npos) shown.push_back(line.substr(example + 5));
        if (line.rfind("  --", 0) == 0) shown.push_back(line.substr(2, line.find(' ', 2) - 2));
        // The forms of invocation, serve among them.
        const size_t form = line.find("sensorctl [options]");
        if (form != std::string::npos) {
            shown.push_back(line.substr(form, line.find("  ", form) - form));
        }
    }
    ASSERT_GT(shown.size(), 40u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "--tls-cert"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "sensorctl [options] serve [...]"),
              shown.end());
    for (const auto& text : shown) {
        EXPECT_NE(manual.output.find(roff(text)), std::string::npos) << text;
    }
}

TEST(SensorctlHelp, EveryListedExampleRunsOnTheSampleDevice) {
    const ToolRun help = sensorctl({"--help"});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> examples;
    for (size_t at = 0; (at = help.output.find("e.g. ", at)) != std::string::npos;) {
        at += 5;
        examples.push_back(help.output.substr(at, help.output.find('\n', at) - at));
    }
    ASSERT_GT(examples.size(), 30u);
    std::vector<std::string> args;
    for (const auto& example : examples) {
        // Help prints the usage itself, quit ends the run; the style goes to a file of its own.
        if (example == "quit" || example == "help") continue;
        // The settings document examples share one file of the scratch folder.
        std::string line = example;
        const size_t document = line.find("tuning.json");
        if (document != std::string::npos) line.replace(document, 11, scratch() + "/tuning.json");
        const size_t picture = line.find("now.jpg");
        if (picture != std::string::npos) line.replace(picture, 7, scratch() + "/now.jpg");
        args.push_back(line.rfind("style ", 0) == 0 ? "style " + scratch() + "/sensorctl-style.xml"
                                                    : line);
    }
    // Some examples are allowed to answer "failed" (e.g. a range the ISP does not list); none
    // may crash or be unknown.
    for (const auto& arg : args) {
        const ToolRun run = sensorctl({arg});
        EXPECT_TRUE(run.status == 0 || run.status == 1) << arg << "\n" << run.output;
        EXPECT_EQ(run.output.find("unknown command"), std::string::npos) << arg;
        EXPECT_EQ(run.output.find("usage:"), std::string::npos) << arg << "\n" << run.output;
    }
}

struct Case {
    std::vector<std::string> args;  // after --root DIR
    int status;
    std::string line;  // a line (or the start of one) the output holds
};

void expectCases(const std::string& root, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--root", root};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = sensorctl(args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.output;
        EXPECT_TRUE(has(run.output, c.line)) << c.args.back() << "\n" << run.output;
    }
}

TEST(SensorctlInput, EveryFormGoesThroughTheSameCheck) {
    sensor_test::TempDeviceRoot root(true);
    const std::string e = "sensorctl: error: ";
    expectCases(
        root.path(),
        {
            {{"set (99999,1)"}, 1, e + "unknown key: 99999 (not in the key-command map"},
            {{"set ()"}, 1, e + "bad parameter text: ()"},
            {{"set (,)"}, 1, e + "bad parameter text: (,)"},
            {{"set (34,1)(,2)"}, 1, e + "bad parameter text"},
            {{"set (34,99999999999999)"},
             1,
             e + "key 34 (KEY_BRIGHTNESS): value 99999999999999 "
                 "does not fit in 32 bits"},
            {{"set 34 99999999999999"}, 1, e + "key 34 (KEY_BRIGHTNESS): value 99999999999999"},
            {{"set 34 abc"}, 1, e + "key 34 (KEY_BRIGHTNESS): not a number: abc"},
            {{"set brightness 12abc"}, 1, e + "key 34 (KEY_BRIGHTNESS): not a number: 12abc"},
            {{"set 34x 1"}, 1, e + "unknown key: 34x"},
            {{"get --raw (34,abc)"}, 1, e + "unknown key: abc"},
            {{"get --raw (34"}, 1, e + "bad id list: (34"},
            {{"set 34 1000"},
             1,
             e + "value 1000 of key 34 (KEY_BRIGHTNESS) is outside what the "
                 "style allows now: 0..100 (--force sends it anyway)"},
            {{"set (34,60)(2384,7)"},
             1,
             e + "value 7 of key 2384 (KEY_MIRROR) is outside what "
                 "the style allows now: one of 0 1 2 3"},
            {{"set KEY_BRIGHTNES 60"},
             1,
             e + "unknown key: KEY_BRIGHTNES (did you mean "
                 "KEY_BRIGHTNESS?)"},
            {{"set brightnes 60"}, 1, "(did you mean KEY_BRIGHTNESS?)"},
            {{"set (KEY_BRIGHTNESS,60)", "get --raw 34"}, 0, "(34,60)"},
            {{"set (key_brightness,61)(mirror,1)", "get --raw (34,KEY_MIRROR)"},
             0,
             "(34,61)(2384,1)"},
            {{"set Brightness 62", "get --raw brightness"}, 0, "(34,62)"},
            {{"set --force 34 1000", "calls"},
             0,
             "SET     34    KEY_BRIGHTNESS                   1000"},
            {{"--force", "set (34,1000)", "get --raw 34"}, 0, "(34,1000)"},
            {{"iris pos 99999999"}, 1, e + "expected a whole number from 256 to 25600"},
            {{"iris pos 1000"}, 0, "set: ok"},
            {{"ir 2"}, 1, e + "value 2 of key 160 (KEY_IR_SWITCH)"},
            {{"zoom in 3"}, 1, e + "zoom in takes nothing after it"},
            {{"daynight 2"}, 1, e + "usage: daynight 0|1"},
            {{"files 9"}, 1, e + "expected a whole number from 0 to 3, not 9"},
            {{"files 1 34"}, 0, "  34    KEY_BRIGHTNESS"},
            {{"version"}, 0, "simulated ISP 1.0 (sensorctl)"},
            {{"help set"}, 0, "e.g. set brightness 60"},
            {{"help sheme"}, 1, e + "no command sheme (did you mean 'scheme'?)"},
            {{"--channel", "0", "status"}, 2, e + "--channel takes a channel number of 1 or more"},
        });
}

TEST(SensorctlDeviceRoot, MissingEmptyOrIncompleteFoldersSayHowToCreateOne) {
    sensor_test::TempDeviceRoot base;
    const std::string empty = base.path() + "/empty", partial = base.path() + "/partial";
    fs::create_directories(empty);
    fs::create_directories(partial + "/hd1");
    const std::string e = "sensorctl: error: ";
    expectCases(base.path() + "/missing", {{{"status"},
                                            2,
                                            e + "device root not found: " + base.path() +
                                                "/missing (sensorctl"
                                                " --root " +
                                                base.path() + "/missing --create copies"}});
    expectCases(empty, {{{"status"}, 2, e + "device root is empty: " + empty}});
    expectCases(partial, {{{"status"},
                           2,
                           "/mnt/mtd/code/factory_setting/machineinfo.ini is "
                           "missing"},
                          {{"--create", "status"}, 2, "works only on a missing or empty folder"}});
    // --create makes missing and empty folders devices, and leaves a device as it is.
    expectCases(base.path() + "/new", {{{"--create", "set 34 70", "flush"}, 0, "(created from "},
                                       {{"--create", "get --raw 34"}, 0, "(34,70)"}});
    expectCases(empty, {{{"--create", "status"}, 0, "initialised: yes"}});
    EXPECT_EQ(sensorctl({"--create", "status"}).status, 2);
}

TEST(SensorctlOutput, TheLibrarysOwnLinesGoToTheLogWithoutColour) {
    sensor_test::TempDeviceRoot root(true);
    const std::string log = root.path() + "/sensorctl.log";
    const ToolRun quiet =
        sensorctl({"--root", root.path(), "--debug", "7", "get --raw 34", "style"});
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_TRUE(has(quiet.output, "debug level 7 written to ")) << quiet.output;
    for (const char* library : {"@@", "dnaCmdList", "[sensor", "\33["}) {
        EXPECT_FALSE(has(quiet.output, library)) << library << "\n" << quiet.output;
    }
    std::ifstream in(log);
    ASSERT_TRUE(in) << log;
    std::string logged;
    logged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(logged, "@@ out_Parameters = (34,")) << logged.substr(0, 2000);
    EXPECT_TRUE(has(logged, "[sensor dbg]"));
    EXPECT_FALSE(has(logged, "\33["));

    const ToolRun status = sensorctl({"--root", root.path(), "--debug", "1", "status"});
    EXPECT_TRUE(has(status.output, "library output in " + log)) << status.output;
    // --verbose shows the library's lines too, still without colour off a terminal.
    const ToolRun verbose =
        sensorctl({"--root", root.path(), "--verbose", "--debug", "7", "get --raw 34"});
    EXPECT_TRUE(has(verbose.output, "@@ out_Parameters = (34,")) << verbose.output;
    EXPECT_TRUE(has(verbose.output, "[sensor dbg]"));
    EXPECT_FALSE(has(verbose.output, "\33["));
}

TEST(SensorctlOutput, CallsShowsEverythingSinceTheLastCalls) {
    sensor_test::TempDeviceRoot root(true);
    const ToolRun run = sensorctl(
        {"--root", root.path(), "set 34 70", "get --raw 34", "calls", "get --raw 34", "calls"});
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t first = run.output.find("SET     34    KEY_BRIGHTNESS                   70");
    ASSERT_NE(first, std::string::npos) << run.output;
    // The style read behind the check is the tool's own: it is no call of the command.
    EXPECT_FALSE(has(run.output, "RANGE")) << run.output;
    EXPECT_TRUE(has(run.output.substr(first), "> calls\nISP calls: 0\n")) << run.output;
}

TEST(SensorctlExit, TheTemporaryCopyGoesWhenASignalOrAClosedPipeEndsTheRun) {
    ASSERT_EQ(leftCopies(), 0u);
    // The reader goes after the first line of data.
    const ToolRun piped =
        runShell(toolCommand({"status", "all", "style"}) + " 2>/dev/null | head -n 1");
    EXPECT_TRUE(has(piped.output, "initialised: yes")) << piped.output;
    EXPECT_EQ(leftCopies(), 0u);
    for (const char* signal : {"INT", "TERM"}) {
        // Job control gives the background run the default SIGINT disposition.
        const std::string script =
            "set -m; " + toolCommand({"wait 100"}) + " >" + shellQuote(scratch() + "/out") +
            " 2>&1 & pid=$!; for i in $(seq 300); do grep -q '^init:' " +
            shellQuote(scratch() + "/out") + " && break; sleep 0.1; done; kill -" + signal +
            " $pid; wait $pid; echo status=$?";
        const ToolRun run = runShell("bash -c " + shellQuote(script));
        EXPECT_TRUE(has(run.output,
                        std::string("status=") + (std::string(signal) == "INT" ? "130" : "143")))
            << signal << ": " << run.output;
        EXPECT_EQ(leftCopies(), 0u) << signal;
    }
}

}  // namespace

// Settings documents: export, import and diff between two devices.
class SensorctlSettings : public SensorctlScenario {
  protected:
    // A device of its own, tuned in schemes 0 and 1 (one value saved in each, a window moved)
    // and with one change left unsaved; its stored document is in `tuned`.
    void SetUp() override {
        m_tuned =
            scratch() + "/tuned-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_document = m_tuned + ".json";
        const ToolRun run = sensorctl({"--root", m_tuned, "--create", "set brightness 60", "flush",
                                       "scheme 1", "set saturation 40", "set 8001 6", "flush",
                                       "set contrast 70", "export " + m_document});
        ASSERT_EQ(run.status, 0) << run.output;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_tuned, ignored);
        fs::remove(m_document, ignored);
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::string m_tuned;
    std::string m_document;
};

TEST_F(SensorctlSettings, ARoundTripGivesTheSameDocumentAndTheValuesAreInForceAfterARestart) {
    const std::string again = m_root.path() + "/again.json";
    const ToolRun imported =
        onDevice({"--create", "diff " + m_document, "import " + m_document, "export " + again});
    ASSERT_EQ(imported.status, 0) << imported.output;
    // The difference names each key, per scheme; the unsaved contrast is not exported.
    EXPECT_TRUE(has(imported.output,
                    "scheme 0: 1 difference\n  34 KEY_BRIGHTNESS: camera 50, "
                    "document 60\n"))
        << imported.output;
    EXPECT_TRUE(has(imported.output,
                    "scheme 1: 2 differences\n"
                    "  8001 KEY_SCHEME_START_HOUR: camera 8, document 6\n"
                    "  2337 KEY_SATURATION: camera 50, document 40\n"))
        << imported.output;
    EXPECT_TRUE(has(imported.output, "scheme 2: no difference\n"));
    EXPECT_TRUE(has(imported.output, "import: 4 schemes written (3 values changed)"));
    EXPECT_EQ(read(again), read(m_document));
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(read(m_root.host(getParamFileName(1, s))), read(m_tuned + getParamFileName(1, s)))
            << s;
    }
    for (const auto& [name, bytes] : parameterFiles()) {  // nothing of the import is left over
        EXPECT_TRUE(name.find("import") == std::string::npos && !name.ends_with(".tmp")) << name;
    }

    const ToolRun restarted = onDevice({"get --raw brightness contrast", "scheme 1",
                                        "get --raw saturation 8001", "diff " + m_document});
    EXPECT_EQ(restarted.status, 0) << restarted.output;
    EXPECT_TRUE(has(restarted.output, "(34,60)(2353,50)\n")) << restarted.output;
    EXPECT_TRUE(has(restarted.output, "(2337,40)(8001,6)\n")) << restarted.output;
    EXPECT_TRUE(has(restarted.output, "scheme 0: no difference\nscheme 1: no difference\n"));

    // --live exports what the channel holds now, the unsaved contrast among it.
    const ToolRun live = sensorctl({"--root", m_tuned, "export --live " + again});
    EXPECT_EQ(live.status, 0) << live.output;
    EXPECT_TRUE(has(read(again), "\"source\": \"live\""));
}

TEST_F(SensorctlSettings, WhatAnInterruptedImportLeftIsCompletedOrRemovedAtTheNextStart) {
    ASSERT_EQ(onDevice({"--create", "status"}).status, 0);
    const auto before = parameterFiles();
    const std::string staged = m_root.host(getParamFileName(1, 0) + ".import");
    const std::string record = m_root.host("/mnt/mtd/code/config_file/sensor-import.commit");
    // Root reads whatever the modes say unless it gives up the capabilities for that.
    const std::string unprivileged =
        geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search" : "";
    struct Left {
        const char* what;
        const char* record;  // the commit record's text; nullptr: no record
        bool readable;
        std::vector<std::string> commands;
        int status;
        std::string line;
        s32 brightness;  // scheme 0's stored brightness afterwards
    };
    const std::vector<Left> cases = {
        {"a decided import", "0\n", true, {"get --raw 34"}, 0, "(34,77)\n", 77},
        {"an import not decided", nullptr, true, {"get --raw 34"}, 0, "(34,50)\n", 50},
        {"a record that cannot be read",
         "0\n",
         false,
         {"import " + m_document},
         1,
         "sensorctl: error: import failed, nothing changed",
         50},
    };
    for (const Left& c : cases) {
        SCOPED_TRACE(c.what);
        // Scheme 0's new set, written whole beside its file, with the brightness at 77.
        std::vector<KeyVal> set = storedSet(0);
        for (KeyVal& kv : set) kv.value = kv.key == KEY_BRIGHTNESS ? 77 : kv.value;
        write(staged,
              std::string(reinterpret_cast<const char*>(set.data()), set.size() * sizeof(KeyVal)));
        if (c.record != nullptr) write(record, c.record);
        if (!c.readable) fs::permissions(record, fs::perms::none);
        const ToolRun run = onDevice(c.commands, c.readable ? "" : unprivileged);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(has(run.output, c.line)) << run.output;
        EXPECT_EQ(valueOf(storedSet(0), KEY_BRIGHTNESS), c.brightness);
        // A record that cannot be read is kept for a later start; otherwise nothing is left.
        EXPECT_EQ(fs::exists(record), !c.readable);
        EXPECT_EQ(fs::exists(staged), !c.readable);
        // The next case starts from the device as it was.
        fs::remove(record);
        fs::remove(staged);
        for (const auto& [name, bytes] : before) {
            write(m_root.host("/mnt/mtd/code/config_file/" + name), bytes);
        }
    }
}

TEST_F(SensorctlSettings, TheSchemeModeOfADocumentReachesEveryScheme) {
    ASSERT_EQ(onDevice({"--create", "status"}).status, 0);
    const std::string document = read(m_document);
    const std::string exported = "\"schemeMode\": 0";
    ASSERT_TRUE(has(document, exported));
    const std::string file = m_root.path() + "/mode.json";
    // Scheduled and day/night modes, then back to no switching.
    for (const s32 mode : {1, 2, 0}) {
        SCOPED_TRACE(mode);
        std::string text = document;
        write(file, text.replace(text.find(exported), exported.size(),
                                 "\"schemeMode\": " + std::to_string(mode)));
        const ToolRun run = onDevice({"import " + file, "files 1 8000", "files 3 8000"});
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string shown =
            "  8000  KEY_SCHEME_MODE                  " + std::to_string(mode);
        EXPECT_TRUE(has(run.output, "sensor1.cfg: 95 records\n" + shown)) << run.output;
        EXPECT_TRUE(has(run.output, "sensor3.cfg: 95 records\n" + shown)) << run.output;
        for (int s = 0; s < 4; ++s) EXPECT_EQ(valueOf(storedSet(s), KEY_SCHEME_MODE), mode) << s;
    }
}

// A document the parser refuses for a number it cannot hold ends diff and import with an error
// line, not the process: the run goes on and removes its temporary device copy.
TEST_F(SensorctlSettings, ANumberPastEveryDoubleIsAnErrorNotACrash) {
    const std::string file = m_root.path() + "/overflow.json";
    write(file, R"({"format": "sensorctl settings", "schemes": [{"value": 1e999}]})");
    for (const char* command : {"diff ", "import "}) {
        SCOPED_TRACE(command);
        const size_t copiesBefore = leftCopies();
        const ToolRun run = sensorctl({command + file, "status"});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(has(run.output, "not JSON: number overflow parsing '1e999'")) << run.output;
        EXPECT_EQ(leftCopies(), copiesBefore);
    }
}

// An import that a check refuses: the document's text, the line that says why and the flag that
// accepts it anyway, if any.
struct Refusal {
    const char* what;
    std::string text;
    std::string line;
    std::string accepted;
};

class SensorctlRefusedImport : public SensorctlSettings {
  protected:
    void SetUp() override {
        SensorctlSettings::SetUp();
        ASSERT_EQ(onDevice({"--create", "status"}).status, 0);
        m_text = read(m_document);
    }
    // The tuned device's document with `from` replaced by `to`.
    std::string edited(const std::string& from, const std::string& to) const {
        std::string text = m_text;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
    // Each import is refused with its line and changes no file; with its flag it is accepted.
    void expectRefused(const std::vector<Refusal>& refusals) {
        const auto before = parameterFiles();
        const std::string file = m_root.path() + "/refused.json";
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.what);
            write(file, refusal.text);
            const ToolRun run = onDevice({"import " + file, "get --raw brightness"});
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_TRUE(has(run.output, refusal.line)) << run.output;
            EXPECT_TRUE(has(run.output, "sensorctl: error: import refused, nothing changed"))
                << run.output;
            EXPECT_EQ(parameterFiles(), before);
            if (refusal.accepted.empty()) continue;
            const ToolRun accepted = onDevice({"import " + file + " " + refusal.accepted});
            EXPECT_EQ(accepted.status, 0) << accepted.output;
            // The next case starts from the device as it was.
            for (const auto& [name, bytes] : before) {
                write(m_root.host("/mnt/mtd/code/config_file/" + name), bytes);
            }
        }
    }

    std::string m_text;  // the tuned device's document
    const std::string m_window =
        R"("window": {"startHour":8,"startMinute":0,"endHour":20,"endMinute":0})";
    const std::string m_brightness = R"({"key":34,"name":"KEY_BRIGHTNESS","value":60})";
};

TEST_F(SensorctlRefusedImport, ADocumentOfAnotherFormatOrCameraOrNotWholeJsonIsRefused) {
    expectRefused({
        {"format version", edited("\"formatVersion\": 1", "\"formatVersion\": 2"),
         "format version 2 is not 1", ""},
        {"device type", edited("\"deviceType\": 1", "\"deviceType\": 4"),
         "the document is for device type 4, this camera is of type 1 (--force imports it anyway)",
         "--force"},
        {"a value member twice", edited(m_brightness, R"({"key":34,"value":60,"value":70})"),
         "a member given twice in one object: \"value\"", ""},
        {"a number past every double", edited(m_brightness, R"({"key":34,"value":1e999})"),
         "not JSON: number overflow parsing '1e999'", ""},
        {"malformed JSON", m_text.substr(0, m_text.size() / 2), "not JSON: parse error at line",
         ""},
        {"over 1 MiB", m_text + std::string(std::size_t{1} << 20, ' '),
         "is longer than 1 MiB, the most a settings document may hold", ""},
    });
}

TEST_F(SensorctlRefusedImport, SchemesKeysAndValuesAreCheckedAsSetChecksThem) {
    expectRefused({
        {"unknown key", edited(m_brightness, R"({"key":9999,"name":"KEY_OTHER","value":1})"),
         "scheme 0: the style of this channel has no key 9999 (KEY_OTHER) (--lenient skips it)",
         "--lenient"},
        {"out-of-range value", edited(m_brightness, R"({"key":34,"value":101})"),
         "scheme 0: value 101 of key 34 (KEY_BRIGHTNESS) is outside what the style allows now: "
         "0..100",
         ""},
        {"a value past 64 bits", edited(m_brightness, R"({"key":34,"value":18446744073709551615})"),
         "scheme 0: key 34: \"value\" is missing or not a whole number", ""},
        {"a key twice", edited(m_brightness, m_brightness + ",\n      " + m_brightness),
         "scheme 0: key 34: given twice", ""},
        {"scheme out of range", edited("\"scheme\": 3", "\"scheme\": 4"),
         "scheme 4: the channel has user schemes 0 to 3", ""},
    });
    // The key the lenient import skips is named.
    const std::string file = m_root.path() + "/lenient.json";
    write(file, edited(m_brightness, R"({"key":9999,"name":"KEY_OTHER","value":1})"));
    const ToolRun lenient = onDevice({"import " + file + " --lenient"});
    EXPECT_TRUE(has(lenient.output,
                    "import: scheme 0: the style of this channel has no key 9999 (KEY_OTHER), "
                    "skipped"))
        << lenient.output;
}

TEST_F(SensorctlRefusedImport, WindowsAreCheckedAsTheControllerChecksThemBeforeASave) {
    const auto window = [](int startHour, int endHour, int endMinute) {
        return R"("window": {"startHour":)" + std::to_string(startHour) +
               R"(,"startMinute":0,"endHour":)" + std::to_string(endHour) + R"(,"endMinute":)" +
               std::to_string(endMinute) + "}";
    };
    const std::string notBefore =
        "scheme 0: window: the window's start is not before its end (windows do not cross "
        "midnight) (507)";
    expectRefused({
        {"start after the end", edited(m_window, window(20, 8, 0)), notBefore, ""},
        {"an empty window", edited(m_window, window(8, 8, 0)), notBefore, ""},
        {"start after 24:00", edited(m_window, window(25, 8, 0)),
         "scheme 0: window: the window starts after 24:00 (505)", ""},
        {"end after 24:00", edited(m_window, window(8, 24, 1)),
         "scheme 0: window: the window ends after 24:00 (506)", ""},
        {"window field missing", edited(R"("startMinute":0,)", ""),
         "scheme 0: window: \"startMinute\" is missing or not a whole number", ""},
    });
}

TEST_F(SensorctlRefusedImport, AMissingFileOrAnUnknownFlagIsRefusedAndChangesNothing) {
    const auto before = parameterFiles();
    const std::string file = m_root.path() + "/refused.json";
    write(file, m_text);
    EXPECT_TRUE(has(onDevice({"import " + file + ".missing"}).output,
                    "import refused, nothing changed: cannot read"));
    EXPECT_TRUE(has(onDevice({"import " + file + " --quick"}).output, "unknown flag --quick"));
    EXPECT_EQ(parameterFiles(), before);
}

namespace {

// Whether strace can fail a system call of the tool here: installed, allowed to trace, and the
// tool runs natively (under an emulator the calls would be the emulator's).
bool canInjectErrors() {
    static const bool can =
        std::string(SENSORCTL_LAUNCHER).empty() &&
        runShell("strace -f -qq -o /dev/null -e inject=access:error=EIO:when=1 true 2>&1").status ==
            0;
    return can;
}

// A prefix that runs the tool with the `n`th call of `syscall` on the device path `path`
// failing with `error`, the calls before and after it left alone.
std::string failingCall(const std::string& syscall, const std::string& path, int n,
                        const std::string& error = "EIO") {
    // LeakSanitizer cannot work under ptrace: a sanitizer build's tool runs traced without it.
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o "
           "/dev/null -P " +
           shellQuote(path) + " -e inject=" + syscall + ":error=" + error +
           ":when=" + std::to_string(n);
}

constexpr const char* kConfigFolder = "/mnt/mtd/code/config_file/";

}  // namespace

// A run in which one file-related system call fails once: whatever it answers, the settings
// saved before it are still there at the next start, never factory values.
class SensorctlInjectedError : public SensorctlScenario {
  protected:
    void SetUp() override {
        if (!canInjectErrors()) GTEST_SKIP() << "strace cannot inject errors here";
    }
    void saveSettings() { ASSERT_EQ(onDevice({"set 34 70", "set 2337 61", "flush"}).status, 0); }
    void expectSavedSettingsKept() {
        const ToolRun after = onDevice({"get --raw 34 2337"});
        EXPECT_EQ(after.status, 0) << after.output;
        EXPECT_TRUE(has(after.output, "(34,70)(2337,61)\n")) << after.output;
        EXPECT_EQ(valueOf(storedSet(0), 34), 70);
    }
};

TEST_F(SensorctlInjectedError, AFailedCheckOrReadAtStartCostsNoStoredSetting) {
    struct Injection {
        const char* what;
        const char* syscall;
        std::string path;
        std::vector<int> calls;  // one run with each of these calls failing
        std::vector<std::string> commands;
        int status;
        const char* line;
    };
    const std::string version = std::string(kConfigFolder) + "snsversion.cfg";
    const std::string scheme0 = std::string(kConfigFolder) + "sensor0.cfg";
    const std::vector<Injection> cases = {
        {"the version file's check", "access", version, {1, 2}, {"get --raw 34"}, 0, "(34,70)\n"},
        {"a scheme file's check", "access", scheme0, {1, 2, 3}, {"get --raw 34"}, 0, "(34,70)\n"},
        // The host reads the module configuration: a read error there is no module listed.
        {"the module configuration's read",
         "read",
         "/hd1/moduleConfig/moduleConfig.xml",
         {1},
         {"get --raw 34"},
         0,
         "(34,70)\n"},
        {"a scheme file's read, then a save",
         "read",
         scheme0,
         {1},
         {"set 34 55", "flush"},
         1,
         "flush: failed -1 (nothing saved: the file of scheme 0 could not be read at start: "
         "reload it first)"},
        {"a scheme file's read at the reload",
         "read",
         scheme0,
         {2},
         {"set 34 55", "reload"},
         1,
         "reload: failed"},
    };
    for (const Injection& c : cases) {
        for (int n : c.calls) {
            SCOPED_TRACE(std::string(c.what) + ", call " + std::to_string(n));
            saveSettings();
            const ToolRun run = onDevice(c.commands, failingCall(c.syscall, c.path, n));
            EXPECT_EQ(run.status, c.status) << run.output;
            EXPECT_TRUE(has(run.output, c.line)) << run.output;
            expectSavedSettingsKept();
        }
    }
}

// A start that cannot read the machine information or a style document (an I/O error, not a
// missing file) comes up degraded: it says so, saves, imports and rewrites no stored file, and
// the next clean start is normal. Every call of a case is failed in turn: a run either saved the
// new value or refused and left every stored file as it was.
TEST_F(SensorctlInjectedError, AnUnreadableInputAtStartWritesNoStoredFile) {
    struct Injection {
        const char* what;
        const char* syscall;
        std::string path;
        const char* error;
    };
    const std::string diversity =
        "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml";
    const std::string machine = "/mnt/mtd/code/factory_setting/machineinfo.ini";
    const std::vector<Injection> cases = {
        {"the diversity document's open", "openat", diversity, "EIO"},
        {"the diversity document's open, no descriptor left", "openat", diversity, "EMFILE"},
        {"the diversity document's read", "read", diversity, "EIO"},
        {"the machine information's open", "openat", machine, "EMFILE"},
        {"the machine information's read", "read", machine, "EIO"},
    };
    const std::string degraded =
        "the camera started without reading its machine information or "
        "a style document (an I/O error): nothing is saved until a "
        "start reads them";
    const std::string document = m_root.path() + "/settings.json";
    for (const Injection& c : cases) {
        int refused = 0;
        for (int n = 1; n <= 6; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", call " + std::to_string(n));
            saveSettings();
            ASSERT_EQ(onDevice({"export " + document}).status, 0);
            ASSERT_EQ(onDevice({"set 34 71", "export " + document + " --live"}).status, 0);
            const auto before = parameterFiles();
            const std::string failing = failingCall(c.syscall, c.path, n, c.error);
            const ToolRun imported = onDevice({"import " + document}, failing);
            if (imported.status == 0) {
                EXPECT_EQ(valueOf(storedSet(0), 34), 71) << imported.output;
                continue;
            }
            ++refused;
            EXPECT_TRUE(has(imported.output, "warning: " + degraded)) << imported.output;
            EXPECT_TRUE(has(imported.output, "import refused, nothing changed: " + degraded))
                << imported.output;
            const ToolRun flushed = onDevice({"set 34 55", "flush"}, failing);
            EXPECT_EQ(flushed.status, 1) << flushed.output;
            EXPECT_TRUE(has(flushed.output, "flush: failed -1 (nothing saved: " + degraded + ")"))
                << flushed.output;
            EXPECT_EQ(parameterFiles(), before);
            // The next start reads every input and saves again.
            const ToolRun clean = onDevice({"set 34 56", "flush"});
            EXPECT_EQ(clean.status, 0) << clean.output;
            EXPECT_FALSE(has(clean.output, degraded)) << clean.output;
            EXPECT_EQ(valueOf(storedSet(0), 34), 56);
        }
        EXPECT_GT(refused, 0) << c.what;
    }
}

// A factory reset whose delete command cannot remove a scheme file removes it itself; one whose
// file stays answers a failure, and the scheme keeps its stored values.
TEST_F(SensorctlInjectedError, AFactoryResetThatCannotRemoveAFileSaysSo) {
    struct Injection {
        const char* what;
        const char* syscalls;
        int status;
        const char* line;
        s32 brightness;  // scheme 0's stored value after it
    };
    const std::vector<Injection> cases = {
        {"the delete command's removal", "unlinkat", 0, "factory reset: ok", 50},
        {"every removal", "unlinkat,unlink", 1, "factory reset: failed", 70},
    };
    const std::string scheme0 = std::string(kConfigFolder) + "sensor0.cfg";
    for (const Injection& c : cases) {
        SCOPED_TRACE(c.what);
        saveSettings();
        const ToolRun run = onDevice({"reset --yes"}, failingCall(c.syscalls, scheme0, 1));
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(has(run.output, c.line)) << run.output;
        EXPECT_EQ(valueOf(storedSet(0), 34), c.brightness);
        EXPECT_EQ(valueOf(storedSet(1), 34), 50);  // removed and written from the factory set
    }
}

// An import keeps every scheme it wrote whatever existence check fails once; a decided import
// whose record could not be checked is completed at a later start, not dropped; a commit
// record left half written (its temporary file) goes at the next start.
TEST_F(SensorctlSettings, AnImportLosesNoSchemeToAFailedCheckAndLeavesNothingBehind) {
    if (!canInjectErrors()) GTEST_SKIP() << "strace cannot inject errors here";
    const std::string document = m_tuned + "-brightness.json";
    ASSERT_EQ(sensorctl({"--root", m_tuned + "-brightness", "--create", "set 34 70", "flush",
                         "scheme 1", "set 34 71", "flush", "scheme 2", "set 34 72", "flush",
                         "scheme 3", "set 34 73", "flush", "export " + document})
                  .status,
              0);
    ASSERT_EQ(onDevice({"--create", "status"}).status, 0);
    const auto before = parameterFiles();
    const std::string staged1 = std::string(kConfigFolder) + "sensor1.cfg.import";
    const auto restore = [&] {
        for (const auto& [name, bytes] : before) write(m_root.host(kConfigFolder + name), bytes);
    };
    const std::vector<std::string> brightness = {"get --raw 34", "scheme 1",     "get --raw 34",
                                                 "scheme 2",     "get --raw 34", "scheme 3",
                                                 "get --raw 34"};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("check " + std::to_string(n) + " of the staged scheme 1");
        const ToolRun imported =
            onDevice({"import " + document}, failingCall("access", staged1, n));
        // Written means every scheme; a failed import changed none.
        const std::string expected = imported.status == 0 ? "(34,70)\n(34,71)\n(34,72)\n(34,73)\n"
                                                          : "(34,50)\n(34,50)\n(34,50)\n(34,50)\n";
        std::string values;
        std::istringstream lines(onDevice(brightness).output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("(34,")) values += line + "\n";
        }
        EXPECT_EQ(values, expected) << imported.output;
        restore();
    }

    const std::string record = std::string(kConfigFolder) + "sensor-import.commit";
    std::vector<KeyVal> set = storedSet(0);
    for (KeyVal& kv : set) kv.value = kv.key == KEY_BRIGHTNESS ? 77 : kv.value;
    write(m_root.host(getParamFileName(1, 0) + ".import"),
          std::string(reinterpret_cast<const char*>(set.data()), set.size() * sizeof(KeyVal)));
    write(m_root.host(record), "0\n");
    onDevice({"status"}, failingCall("access", record, 1));
    EXPECT_TRUE(has(onDevice({"get --raw 34"}).output, "(34,77)\n"));
    restore();

    write(m_root.host(record + ".tmp"), "0\n");
    ASSERT_EQ(onDevice({"status"}).status, 0);
    for (const auto& [name, bytes] : parameterFiles()) {
        EXPECT_TRUE(name.find("import") == std::string::npos && !name.ends_with(".tmp")) << name;
    }
    fs::remove_all(m_tuned + "-brightness");
    fs::remove(document);
}

// A run's standard output and standard error apart.
struct SplitRun {
    int status;
    std::string out, err;
};

SplitRun splitRun(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    const std::string errors = scratch() + "/stderr";
    const ToolRun run =
        runShell(toolCommand(args) + " 2>" + shellQuote(errors) + " <" + shellQuote(input));
    std::ifstream in(errors);
    return {run.status, run.output, std::string(std::istreambuf_iterator<char>(in), {})};
}

TEST(SensorctlConventions, ArgumentsOptionsStreamsAndExitStatusAsCommandLineToolsHaveThem) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;  // standard output holds it
        std::string err;  // standard error holds it ("-": standard error is empty)
    };
    const std::string e = "sensorctl: error: ";
    const std::vector<Row> rows = {
        {"commands as words",
         {"set", "brightness", "60", "get", "brightness"},
         0,
         "KEY_BRIGHTNESS (34) = 60\n",
         "> set brightness 60\nset: ok\n> get brightness\n"},
        {"quoted commands, get --raw",
         {"set 34 61", "get --raw 34"},
         0,
         "(34,61)\n",
         "> get --raw 34"},
        {"-q leaves data and nothing else",
         {"-q", "set", "brightness", "62", "get", "34", "2384"},
         0,
         "KEY_BRIGHTNESS (34) = 62\nKEY_MIRROR (2384) = 0\n",
         "-"},
        {"help of one command", {"help", "set"}, 0, "e.g. set brightness 60", "-"},
        {"a command's --help", {"set", "--help"}, 0, "e.g. set brightness 60", "-"},
        {"--version", {"--version"}, 0, "libsensordll.so ", "-"},
        {"-V", {"-V"}, 0, "sensorctl ", "-"},
        {"--name=value", {"--channel=1", "-q", "status"}, 0, "channel: 1,", "-"},
        {"-- ends the options", {"-q", "--", "status"}, 0, "initialised: yes", "-"},
        {"--debug range", {"--debug=9", "status"}, 2, "", e + "--debug takes a debug level"},
        {"a flag with a value", {"--keep=1", "status"}, 2, "", e + "--keep takes no value"},
        {"extra words (quoted)", {"scheme 1 2"}, 1, "", e + "usage: scheme [N]"},
        {"extra words (words)", {"flush", "3"}, 1, "", e + "flush takes nothing after it"},
        {"reset now", {"reset now"}, 1, "", e + "reset takes nothing after it"},
        {"status foo", {"status foo"}, 1, "", e + "status takes nothing after it"},
        {"reset without --yes", {"reset"}, 1, "", e + "reset not done"},
        {"a close key name", {"get", "wdr"}, 1, "", "(did you mean KEY_WDR_MODE?)"},
        {"no far suggestion", {"get", "qqqqqqqq"}, 1, "", e + "unknown key: qqqqqqqq\n"},
        {"the first word of two-word commands", {"zoom"}, 1, "", "zoom in, zoom out, zoom pos"},
        {"export to standard output",
         {"export", "-"},
         0,
         "\"schemes\"",
         "written to standard output"},
        {"export to /dev/stdout", {"-q", "export", "/dev/stdout"}, 0, "\"schemes\"", "-"},
    };
    for (const auto& row : rows) {
        const SplitRun run = splitRun(row.args);
        EXPECT_EQ(run.status, row.status) << row.what << "\n" << run.out << run.err;
        EXPECT_TRUE(has(run.out, row.out)) << row.what << "\n" << run.out;
        if (row.err == "-") {
            EXPECT_EQ(run.err, "") << row.what;
        } else {
            EXPECT_TRUE(has(run.err, row.err)) << row.what << "\n" << run.err;
        }
    }
}

TEST(SensorctlConventions, AScriptFromAFileOrStandardInputNamesTheLineOfItsError) {
    const std::string script = scratch() + "/steps.txt";
    std::ofstream(script) << "set 34 61\n# a comment\nset 34 x\nflush\n";
    const SplitRun fromFile = splitRun({"--script", script});
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_TRUE(has(fromFile.err, script + ":3: key 34 (KEY_BRIGHTNESS): not a number: x\n"))
        << fromFile.err;
    EXPECT_FALSE(has(fromFile.err, "> flush")) << "the run stops at the failed line";
    const SplitRun fromInput = splitRun({"-q", "--script", "-"}, script);
    EXPECT_TRUE(has(fromInput.err, "<stdin>:3: ")) << fromInput.err;
}

TEST_F(SensorctlSettings, DiffAnswersOneWhenTheDocumentWouldChangeSomethingAndReadsStandardInput) {
    const std::string same = m_root.path() + "/same.json";
    ASSERT_EQ(onDevice({"--create", "export " + same}).status, 0);
    EXPECT_EQ(splitRun({"--root", m_root.path(), "diff", same}).status, 0);
    const SplitRun differs = splitRun({"--root", m_root.path(), "diff", "-"}, m_document);
    EXPECT_EQ(differs.status, 1) << differs.err;
    EXPECT_TRUE(has(differs.out, "34 KEY_BRIGHTNESS: camera 50, document 60")) << differs.out;
    // A diff before the import does not stop the run; the import's status is the run's.
    const SplitRun imported =
        splitRun({"--root", m_root.path(), "diff", "-", "import", m_document}, m_document);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(splitRun({"--root", m_root.path(), "diff", same}).status, 1);
}

TEST_F(SensorctlScenario, ASecondToolOnTheSameDeviceIsRefusedWhileTheFirstRuns) {
    const std::string out = scratch() + "/first";
    const std::string script =
        toolCommand({"--root", m_root.path(), "wait 100"}) + " >" + shellQuote(out) +
        " 2>&1 & pid=$!; for i in $(seq 300); do " + "grep -q '^init:' " + shellQuote(out) +
        " && break; sleep 0.1; done; " + toolCommand({"--root", m_root.path(), "status"}) +
        " 2>&1; echo status=$?; kill $pid; wait $pid";
    const ToolRun second = runShell("bash -c " + shellQuote(script));
    EXPECT_TRUE(has(second.output, "sensorctl: error: another sensorctl uses the device"))
        << second.output;
    EXPECT_TRUE(has(second.output, "status=2")) << second.output;
    // Once the first has gone, the device is free again.
    EXPECT_EQ(onDevice({"status"}).status, 0);
}

namespace {

// The line of the output that holds `word` as a word of its own ("" when none does).
std::string lineWith(const std::string& output, const std::string& word) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (std::find(std::istream_iterator<std::string>(words), {}, word) !=
            std::istream_iterator<std::string>())
            return line;
    }
    return "";
}

}  // namespace

TEST_F(SensorctlScenario, ListShowsEachControlWithItsLimitsMenuAndWhetherItIsSaved) {
    struct Row {
        const char* what;
        std::vector<std::string> commands;
        int status;
        // Each line of the output that names the key holds these texts ("" for no such line).
        std::vector<std::pair<std::string, std::vector<std::string>>> lines;
        std::string err;  // standard error holds it
    };
    const std::vector<Row> rows = {
        {"a tab, a value held but not saved",
         {"--create", "set brightness 60", "list image"},
         0,
         {{"KEY_BRIGHTNESS",
           {"34 slider", "min=0 max=100 step=1 factory=50 value=60", "* not saved"}},
          {"KEY_SATURATION", {"factory=50 value=50"}},
          {"KEY_MAX_SHUTTER", {}}},
         ""},
        {"a menu's labels, a unit, keys by name and number",
         {"list", "max_shutter", "8001"},
         0,
         {{"KEY_MAX_SHUTTER", {"49 combo", "factory=3 (1/25) value=3 (1/25)"}},
          {"1/25", {"3: 1/25"}},
          {"KEY_SCHEME_START_HOUR", {"min=0 max=23 step=1 unit=h factory=8 value=8"}},
          {"KEY_BRIGHTNESS", {}}},
         ""},
        {"a flushed value is saved",
         {"set 34 70", "flush", "list 34"},
         0,
         {{"KEY_BRIGHTNESS", {"value=70"}}},
         ""},
        {"no such key or tab", {"list nothing"}, 1, {}, "unknown key: nothing (nor a tab"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"--root", m_root.path()};
        args.insert(args.end(), row.commands.begin(), row.commands.end());
        const SplitRun run = splitRun(args);
        EXPECT_EQ(run.status, row.status) << row.what << "\n" << run.out << run.err;
        for (const auto& [word, texts] : row.lines) {
            const std::string line = lineWith(run.out, word);
            if (texts.empty()) {
                EXPECT_EQ(line, "") << row.what << ": " << word;
            }
            for (const auto& text : texts) EXPECT_TRUE(has(line, text)) << row.what << ": " << line;
        }
        EXPECT_TRUE(has(run.err, row.err)) << row.what << "\n" << run.err;
        if (row.lines.size() == 1) {
            EXPECT_FALSE(has(run.out, "not saved")) << row.what;
        }
    }
}

TEST_F(SensorctlScenario, EveryJsonAnswerIsOneDocumentOnStandardOutput) {
    using nlohmann::json;
    const std::string document = m_root.path() + "/settings.json";
    struct Row {
        const char* what;
        std::vector<std::string> commands;
        int status;
        std::vector<std::pair<json::json_pointer, json>> fields;  // what the document holds
    };
    const auto at = [](const char* pointer) { return json::json_pointer(pointer); };
    const std::vector<Row> rows = {
        {"list",
         {"--create", "set brightness 60", "list --json brightness 49"},
         0,
         {{at("/scheme"), 0},
          {at("/controls/0"),
           {{"key", 34},
            {"name", "KEY_BRIGHTNESS"},
            {"label", "Brightness"},
            {"tab", "image"},
            {"type", "slider"},
            {"value", 60},
            {"factory", 50},
            {"unit", nullptr},
            {"saved", false},
            {"min", 0},
            {"max", 100},
            {"step", 1}}},
          {at("/controls/1/key"), 49},
          {at("/controls/1/saved"), true},
          {at("/controls/1/menu/2"), {{"value", 3}, {"label", "1/25"}}}}},
        {"get",
         {"get --json 34 2337"},
         0,
         {{at("/scheme"), 0},
          {at("/values"),
           {{{"key", 34}, {"name", "KEY_BRIGHTNESS"}, {"value", 50}},
            {{"key", 2337}, {"name", "KEY_SATURATION"}, {"value", 50}}}}}},
        {"all",
         {"all --json"},
         0,
         {{at("/values/5"), {{"key", 34}, {"name", "KEY_BRIGHTNESS"}, {"value", 50}}}}},
        {"status",
         {"status --json"},
         0,
         {{at("/initialised"), true},
          {at("/scheme"), 0},
          {at("/user_schemes"), 4},
          {at("/scheme_mode"), "none"}}},
        {"diff, which found a difference",
         {"export " + document, "set 34 70", "diff " + document + " --live --json"},
         1,
         {{at("/differ"), true},
          {at("/schemes/0/differences"),
           {{{"key", 34}, {"name", "KEY_BRIGHTNESS"}, {"camera", 70}, {"document", 50}}}},
          {at("/schemes/1"), {{"scheme", 1}, {"differences", json::array()}}}}},
        {"export", {"export - --json"}, 0, {{at("/format"), "sensorctl settings"}}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"-q", "--root", m_root.path()};
        args.insert(args.end(), row.commands.begin(), row.commands.end());
        const SplitRun run = splitRun(args);
        EXPECT_EQ(run.status, row.status) << row.what << "\n" << run.err;
        EXPECT_EQ(run.err, "") << row.what;
        json parsed;
        ASSERT_NO_THROW(parsed = json::parse(run.out)) << row.what << "\n" << run.out;
        for (const auto& [pointer, value] : row.fields) {
            EXPECT_EQ(parsed.value(pointer, json()), value) << row.what << ": " << pointer;
        }
    }
}

TEST(SensorctlStyle, RangeGivesTheIspsSpanAndStyleNamesTheFactoryValue) {
    const SplitRun run = splitRun({"-q", "range 82", "range 49", "style"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "range of 82: default 50, span 0..100 (no value list)\n")) << run.out;
    EXPECT_TRUE(has(run.out, "range of 49: default 4, values 1 2 3 4 5 6 8 10\n")) << run.out;
    const std::string brightness = lineWith(run.out, "KEY_BRIGHTNESS");
    EXPECT_TRUE(has(brightness, "factory 50")) << brightness;
    EXPECT_FALSE(has(brightness, "value")) << brightness;
}
