// End-to-end scenarios: sensorctl scripts on a copy of the sample device, checked by what the
// tool prints and what it leaves on the device.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/ParamFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

// The emulator that runs the tool in a cross build; empty on the build machine.
#ifndef SENSORCTL_LAUNCHER
#define SENSORCTL_LAUNCHER ""
#endif

namespace {

struct ToolRun {
    int status;
    std::string output;
};

std::string quote(const std::string& word) {
    std::string quoted = "'";
    for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// Runs sensorctl with the arguments; standard error goes with standard output.
ToolRun sensorctl(const std::vector<std::string>& args) {
    std::string command = SENSORCTL_LAUNCHER " " + quote(SENSORCTL_PATH) + " --sleep-scale 0.01";
    for (const auto& arg : args) command += " " + quote(arg);
    ToolRun run{-1, ""};
    FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A copy of the sample device that the scenarios keep their state in (--root).
class SensorctlScenario : public ::testing::Test {
  protected:
    SensorctlScenario() : m_root(true) {}
    ToolRun onDevice(std::vector<std::string> commands) {
        commands.insert(commands.begin(), {"--root", m_root.path()});
        return sensorctl(commands);
    }
    std::vector<KeyVal> storedSet(int scheme) {
        return sensor_test::readKeyValFile(getParamFileName(1, scheme));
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

    const ToolRun second = onDevice({"get 34"});
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("(34,61)"), std::string::npos) << second.output;
}

TEST_F(SensorctlScenario, UnsavedSettingsAreGoneAfterARestart) {
    ASSERT_EQ(onDevice({"set 34 62"}).status, 0);
    const ToolRun second = onDevice({"get 34"});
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
    const ToolRun run = onDevice({"reset", "status"});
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
        {{"--root", root.path(), "get (34"}, 1, "bad id list"},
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
        args.push_back(example.rfind("style ", 0) == 0
                           ? "style " + fs::temp_directory_path().string() + "/sensorctl-style.xml"
                           : example);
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

}  // namespace
