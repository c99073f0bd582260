// Diagnostics: the debug level and assertion switch read from the sign file, the traces each
// level shows, their console form, the error log, and assertion reports.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "debug/SensorDebug.h"
#include "support/TestSupport.h"

namespace {

using sensor_debug::Level;
using sensor_test::captureStdout;
using sensor_test::readDeviceFile;
using sensor_test::writeDeviceFile;
using sensor_test::writeSignFile;

constexpr const char* kSignFile = "/mnt/mtd/sign/Debug.sign";
constexpr const char* kErrorLog = "/mnt/mtd/log/SensorError.log";

// The source position every direct trace and report below claims.
constexpr const char* kFile = "SensorFile.cpp";
constexpr const char* kFunction = "loadStyle";
constexpr const char* kSignature = "int loadStyle(const char*)";
constexpr int kLine = 42;
// The file the macros below name: this test's own.
constexpr const char* sns_file = "test_diagnostics.cpp";

void traceAt(Level level, const char* format, int value) {
    sensor_debug::trace(kFile, kFunction, sensor_debug::tracePoint(level, true, -1, kLine), format,
                        value);
}
void reportProbe() {
    sensor_debug::assertReport("SNS_SUCCESS == probe()", kFile, kFunction, kSignature, kLine,
                               "probe(%d)\n", 1);
}

// Error-log entries as (tag, text): the logger writes "<local time> <tag> <text>" per line.
using Entry = std::pair<std::string, std::string>;
std::vector<Entry> logEntries() {
    std::string content;
    std::vector<Entry> entries;
    if (!readDeviceFile(kErrorLog, content)) return entries;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        const size_t tag = line.find("[sensor ");
        if (tag == std::string::npos) continue;
        const size_t end = line.find(']', tag) + 1;
        const size_t text = std::min(line.size(), end + 1);
        entries.emplace_back(line.substr(tag, end - tag), line.substr(text));
    }
    return entries;
}

int debugLevel() {
    updateDebugLevel();
    return g_nDebugLevel;
}
bool assertSwitch() {
    updateDebugLevel();
    return g_bEnAssert;
}

class DiagnosticsTest : public testing::Test {
  protected:
    void TearDown() override { sensor_test::removeSignFile(); }
    sensor_test::TempDeviceRoot root;
};

// --- what each level shows ---

enum Shown : unsigned { kDbg = 1, kInfo = 2, kWarn = 4, kErr = 8, kAssert = 16, kAll = 31 };

struct LevelRow {
    const char* proves;  // the case's name
    const char* levelLine;
    int level;
    unsigned shown;
};

class LevelGateTest : public DiagnosticsTest, public testing::WithParamInterface<LevelRow> {};

TEST_P(LevelGateTest, ShowsAndLogsExactlyTheTracesTheLevelReaches) {
    const LevelRow& row = GetParam();
    writeSignFile(row.levelLine, "0");

    const std::string out = captureStdout([] {
        traceAt(Level::dbg, "dbg(%d)\n", 6);
        traceAt(Level::info, "info(%d)\n", 7);
        traceAt(Level::warn, "warn(%d)\n", 4);
        traceAt(Level::err, "err(%d)\n", 6);
        reportProbe();
    });

    std::string expected;
    std::vector<Entry> expectedLog;
    const std::string where = "file:SensorFile.cpp fun:loadStyle line:42";
    if (row.shown & kDbg) expected += "\33[0m\33[0m[sensor dbg] " + where + "\ndbg(6)\n\33[0m";
    if (row.shown & kInfo) expected += "\33[0m\33[0m[sensor info] " + where + "\ninfo(7)\n\33[0m";
    if (row.shown & kWarn) {
        expected += "\33[0m\33[0m[sensor warn] " + where + "\nwarn(4)\n\33[0m";
        expectedLog.insert(expectedLog.end(),
                           {{"[sensor warn]", where}, {"[sensor warn]", "warn(4)"}});
    }
    if (row.shown & kErr) expected += "\33[0m\33[0m[sensor err] " + where + "\nerr(6)\n\33[0m";
    if (row.shown & kAssert) {
        expected += "\33[0m\33[31m[sensor assert] " + where +
                    "\nSNS_SUCCESS == probe()   ~~~Assertion failed.\n\33[0m"
                    "\33[0m\33[31mprobe(1)\n\33[0m";
        expectedLog.insert(expectedLog.end(),
                           {{"[sensor assert]", where},
                            {"[sensor assert]", "SNS_SUCCESS == probe()   ~~~Assertion failed."},
                            {"[sensor assert]", "probe(1)"}});
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(logEntries(), expectedLog);
    EXPECT_EQ(g_nDebugLevel, row.level);
}

INSTANTIATE_TEST_SUITE_P(
    SignFileLevels, LevelGateTest,
    testing::Values(
        LevelRow{.proves = "SevenShowsEveryTrace", .levelLine = "7", .level = 7, .shown = kAll},
        LevelRow{
            .proves = "SixLeavesOutInfo", .levelLine = "6", .level = 6, .shown = kAll & ~kInfo},
        LevelRow{.proves = "FiveShowsWarnAndAssert",
                 .levelLine = "5",
                 .level = 5,
                 .shown = kWarn | kAssert},
        LevelRow{.proves = "FourShowsWarnAndAssert",
                 .levelLine = "4",
                 .level = 4,
                 .shown = kWarn | kAssert},
        LevelRow{.proves = "ThreeShowsAssertOnly", .levelLine = "3", .level = 3, .shown = kAssert},
        LevelRow{.proves = "OneShowsAssertOnly", .levelLine = "1", .level = 1, .shown = kAssert},
        LevelRow{.proves = "MinusOneShowsNothing", .levelLine = "-1", .level = -1, .shown = 0},
        LevelRow{.proves = "BlanksASignAndTextAfterTheNumberReadAsIt",
                 .levelLine = "  +6 dbg",
                 .level = 6,
                 .shown = kAll & ~kInfo},
        LevelRow{.proves = "AWordIsZeroThatShowsAsserts",
                 .levelLine = "verbose",
                 .level = 0,
                 .shown = kAssert},
        LevelRow{.proves = "AnEmptyLineIsOne", .levelLine = "", .level = 1, .shown = kAssert}),
    [](const testing::TestParamInfo<LevelRow>& info) { return std::string(info.param.proves); });

// --- the sign file ---

struct SwitchRow {
    const char* proves;  // the case's name
    const char* content;
    bool on;
};

class AssertSwitchTest : public DiagnosticsTest, public testing::WithParamInterface<SwitchRow> {};

TEST_P(AssertSwitchTest, SecondLineTurnsTheSwitchOnWhenNonZero) {
    writeDeviceFile(kSignFile, GetParam().content);
    EXPECT_EQ(assertSwitch(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(SignFileSecondLine, AssertSwitchTest,
                         testing::Values(SwitchRow{"OneTurnsItOn", "6\n1\n", true},
                                         SwitchRow{"AnyOtherNumberTurnsItOn", "6\n2\n", true},
                                         SwitchRow{"ZeroLeavesItOff", "6\n0\n", false},
                                         SwitchRow{"AnEmptyLineLeavesItOff", "6\n\n", false},
                                         SwitchRow{"NoSecondLineLeavesItOff", "6\n", false},
                                         SwitchRow{"AWordLeavesItOff", "6\noff\n", false},
                                         SwitchRow{"AnEmptyFileLeavesItOff", "", false}),
                         [](const testing::TestParamInfo<SwitchRow>& info) {
                             return std::string(info.param.proves);
                         });

TEST_F(DiagnosticsTest, EmptySignFileGivesLevelOneAndSwitchOff) {
    writeSignFile("7", "1");
    ASSERT_EQ(debugLevel(), 7);
    writeDeviceFile(kSignFile, "");
    EXPECT_EQ(debugLevel(), 1);
    EXPECT_FALSE(g_bEnAssert);
}

TEST_F(DiagnosticsTest, MissingSignFileRestoresTheDefaults) {
    writeSignFile("7", "1");
    ASSERT_EQ(debugLevel(), 7);
    ASSERT_TRUE(g_bEnAssert);
    sensor_test::removeDeviceFile(kSignFile);
    EXPECT_EQ(debugLevel(), 1);
    EXPECT_FALSE(g_bEnAssert);
}

TEST_F(DiagnosticsTest, SignFileThatCannotBeOpenedKeepsTheLastValues) {
    writeSignFile("7", "1");
    ASSERT_EQ(debugLevel(), 7);
    writeSignFile("3", "0");
    platform_sim::failFileSteps(1);  // the file is there, its open fails
    const int level = debugLevel();
    const bool enAssert = g_bEnAssert;
    platform_sim::failFileSteps(0);
    EXPECT_EQ(level, 7);
    EXPECT_TRUE(enAssert);
}

TEST_F(DiagnosticsTest, EveryTracePointRereadsTheSignFile) {
    writeSignFile("7");
    EXPECT_NE(captureStdout([] { traceAt(Level::info, "a(%d)\n", 1); }), "");
    writeSignFile("3");
    EXPECT_EQ(captureStdout([] { traceAt(Level::info, "a(%d)\n", 1); }), "");
}

TEST_F(DiagnosticsTest, ConcurrentTracePointsRefreshTheSharedLevel) {
    writeSignFile("3");
    const std::string out = captureStdout([] {
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < 50; ++i) traceAt(Level::dbg, "d(%d)\n", i);
            });
        }
        for (std::thread& thread : threads) thread.join();
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_nDebugLevel, 3);
}

// --- trace forms ---

TEST_F(DiagnosticsTest, MacrosPrintBaseNameFunctionAndLine) {
    writeSignFile("7");
    int line = 0;
    const std::string out = captureStdout([&] {
        SNS_OPERATION();
        line = (SNS_TRACE(dbg, "x(%d)\n", 3), __LINE__);
    });
    EXPECT_EQ(out, "\33[0m\33[0m[sensor dbg] file:test_diagnostics.cpp fun:operator() line:" +
                       std::to_string(line) + "\nx(3)\n\33[0m");
}

TEST_F(DiagnosticsTest, TraceWithoutLocationLinePrintsOnlyTheMessage) {
    writeSignFile("7");
    EXPECT_EQ(captureStdout([] {
                  SNS_OPERATION();
                  SNS_TRACE_NOLOC(dbg, "invalid sheme(%d) \n", -1);
              }),
              "\33[0m\33[0minvalid sheme(-1) \n\33[0m");
}

TEST_F(DiagnosticsTest, TraceInAnotherColourUsesThatCode) {
    writeSignFile("7");
    const std::string out = captureStdout([] {
        sensor_debug::trace(kFile, kFunction,
                            sensor_debug::tracePoint(Level::info, true, 35, kLine), "merged\n");
        sensor_debug::trace(kFile, kFunction,
                            sensor_debug::tracePoint(Level::dbg, false, 37, kLine), "read\n");
    });
    EXPECT_EQ(out,
              "\33[0m\33[35m[sensor info] file:SensorFile.cpp fun:loadStyle line:42\nmerged\n\33[0m"
              "\33[0m\33[37mread\n\33[0m");
}

TEST_F(DiagnosticsTest, TracePointCarriesLargeLinesAndColoursWhole) {
    writeSignFile("7");
    const std::string out = captureStdout([] {
        sensor_debug::trace(kFile, kFunction,
                            sensor_debug::tracePoint(Level::err, true, 254, 999999), "e\n");
    });
    EXPECT_EQ(
        out, "\33[0m\33[254m[sensor err] file:SensorFile.cpp fun:loadStyle line:999999\ne\n\33[0m");
}

TEST_F(DiagnosticsTest, WarnTraceWithoutLocationLineStillLogsTheLocation) {
    writeSignFile("4");
    const std::string out = captureStdout([] {
        sensor_debug::trace(kFile, kFunction,
                            sensor_debug::tracePoint(Level::warn, false, -1, kLine), "w\n");
    });
    EXPECT_EQ(out, "\33[0m\33[0mw\n\33[0m");
    EXPECT_EQ(logEntries(),
              (std::vector<Entry>{{"[sensor warn]", "file:SensorFile.cpp fun:loadStyle line:42"},
                                  {"[sensor warn]", "w"}}));
}

// --- assertion reports ---

TEST_F(DiagnosticsTest, ReportWithoutDetailPrintsAnEmptyBlockAndLogsAnEmptyEntry) {
    const std::string out = captureStdout([] {
        sensor_debug::assertReport("m_pSensorThread->start()", kFile, kFunction, kSignature, kLine,
                                   "");
    });
    EXPECT_EQ(out,
              "\33[0m\33[31m[sensor assert] file:SensorFile.cpp fun:loadStyle line:42\n"
              "m_pSensorThread->start()   ~~~Assertion failed.\n\33[0m\33[0m\33[31m\33[0m");
    const std::vector<Entry> log = logEntries();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], (Entry{"[sensor assert]", ""}));
}

TEST_F(DiagnosticsTest, LongConditionTextIsPrintedAndLoggedWhole) {
    const std::string condition = "SNS_SUCCESS == " + std::string(820, 'c');
    const std::string out = captureStdout([&] {
        sensor_debug::assertReport(condition.c_str(), kFile, kFunction, kSignature, kLine, "%s\n",
                                   std::string(900, 'd').c_str());
    });
    EXPECT_NE(out.find("\n" + condition + "   ~~~Assertion failed.\n\33[0m"), std::string::npos);
    EXPECT_NE(out.find("\33[31m" + std::string(900, 'd') + "\n\33[0m"), std::string::npos);
    const std::vector<Entry> log = logEntries();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].second, condition + "   ~~~Assertion failed.");
}

TEST_F(DiagnosticsTest, ReportMacroReportsOnlyAFailedCondition) {
    const std::string out = captureStdout([] {
        SNS_OPERATION();
        SNS_ASSERT(true, "true", "");
        SNS_ASSERT(1 + 1 == 3, "1 + 1 == 3", "sum(%d)\n", 2);
    });
    EXPECT_NE(out.find("fun:operator() line:"), std::string::npos);
    EXPECT_NE(out.find("1 + 1 == 3   ~~~Assertion failed.\n"), std::string::npos);
    EXPECT_EQ(out.find("true   ~~~"), std::string::npos);
    EXPECT_EQ(logEntries().size(), 3u);
}

class AssertAbortTest : public DiagnosticsTest, public testing::WithParamInterface<const char*> {};

TEST_P(AssertAbortTest, ReportAbortsWhenTheSwitchIsOn) {
    writeSignFile(GetParam(), "1");
    EXPECT_DEATH(reportProbe(),
                 "SensorFile.cpp:42: int loadStyle\\(const char\\*\\): Assertion `bRet' failed");
}

// -1 prints nothing, yet the switch still aborts.
INSTANTIATE_TEST_SUITE_P(AnyLevel, AssertAbortTest, testing::Values("1", "-1"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "-1" ? "AtLevelMinusOne"
                                                                    : "AtLevelOne";
                         });

TEST_F(DiagnosticsTest, ReportReturnsWhenTheSwitchIsOff) {
    writeSignFile("-1", "0");
    EXPECT_EQ(captureStdout(reportProbe), "");
    EXPECT_TRUE(logEntries().empty());
}

}  // namespace
