// Where a trace or report says it comes from: the file and operation of the library that the
// location line, the error log and the abort name, whatever helper the code runs in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/StyleSupport.h"
#include "support/TestSupport.h"

using namespace sensor_test;

namespace {

const std::vector<KeyVal> kFactory = {{8000, 0}, {8001, 0}, {8002, 0}, {8003, 0},
                                      {8004, 0}, {34, 50},  {2384, 0}};
constexpr const char* kErrorLog = "/mnt/mtd/log/SensorError.log";

struct Location {
    std::string where;  // "file:F fun:N"
    std::string line;   // the line number as printed
};

// The location line printed last before `marker` in the console text; empty when none.
Location consoleLocationBefore(const std::string& out, const std::string& marker) {
    const size_t at = out.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = out.rfind("] file:", at);
    if (start == std::string::npos) return {};
    static const std::regex form("(file:\\S+ fun:\\S+) line:(\\d+)\n");
    std::smatch m;
    const std::string tail = out.substr(start + 2, at - start - 2);
    if (!std::regex_search(tail, m, form)) return {};
    return {m[1], m[2]};
}

// The error-log entry just before the first entry that starts with `marker`; empty when none.
std::string logEntryBefore(const std::string& marker) {
    std::string content;
    if (!readDeviceFile(kErrorLog, content)) return {};
    std::istringstream lines(content);
    std::string previous;
    for (std::string line; std::getline(lines, line);) {
        const size_t tag = line.find("] ");
        if (tag == std::string::npos) continue;
        const std::string text = line.substr(tag + 2);
        if (text.rfind(marker, 0) == 0) return previous;
        previous = text;
    }
    return {};
}

struct OriginRow {
    const char* proves;     // the case's name: whose report it is
    const char* operation;  // what the row runs
    const char* level;      // debug level of the sign file
    const char* marker;     // the message the location line stands before
    const char* where;      // the location it must name
    bool logged;            // warn traces and assertion reports also go to the error log
};

class ReportOrigin : public testing::TestWithParam<OriginRow> {
  protected:
    void SetUp() override { platform_sim::resetIsp(); }
    void TearDown() override { removeSignFile(); }

    // Runs the row's operation; what it prints goes to `out`.
    void run(const std::string& operation) {
        const std::function<void()> action = actionOf(operation);
        ASSERT_TRUE(action) << operation;
        out = captureStdout(action);
    }

    std::function<void()> actionOf(const std::string& operation) {
        if (operation == "setParameters unknown key") {
            return [this] {
                KeyVal pair{9999, 1};
                prepared->setParameters(&pair, 1, true);
            };
        }
        if (operation == "setParameter unknown key") {
            return [this] { prepared->setParameter(9999, 1, true); };
        }
        if (operation == "restore key not in the set") {
            return [this] { prepared->restore(9999); };
        }
        if (operation == "setParamMode(5)") {
            return [this] { prepared->setParamMode(5); };
        }
        if (operation == "short stored file") {
            return [] {
                writeKeyValFile(schemeFile(0), {{34, 1}});
                std::string path = schemeFile(0);
                KeyVal set[4] = {};
                keyValFromFile(path.data(), set, 4);
            };
        }
        if (operation == "initSysConf without machine information") {
            return [] {
                SysConfig conf{};
                initSysConf(1, ModuleConfigure(), &conf);
                uinitSysConf(&conf);
            };
        }
        if (operation == "dynamic style") {
            return [] {
                platform_sim::setIspRange(0, 34, listRange(1, {1, 2}));
                const std::string style =
                    "<style><tab key=\"a\"><item id=\"34\" value=\"5\"><c index=\"1\"/>"
                    "<c index=\"9\"/></item></tab></style>";
                std::string result;
                getDnaStyle(1, style.c_str(), result, true);
            };
        }
        if (operation == "merge condition without directives" ||
            operation == "merge directive without its tab") {
            const bool noTab = operation == "merge directive without its tab";
            return [noTab] {
                ModuleConfig module{};
                std::strncpy(module.szDetail, "(isInfrared=1)", sizeof(module.szDetail) - 1);
                style::HeapText text("<style><tab key=\"a\"/></style>");
                std::string diversity = noTab ? "<c isInfrared=\"1\"><Modify tab_key=\"a\"/></c>"
                                              : "<c isInfrared=\"1\"/>";
                mergeStyle(&module, &text.get(), diversity.data());
            };
        }
        return {};
    }

    TempDeviceRoot root;
    PreparedController prepared{kFactory};
    std::string out;
};

TEST_P(ReportOrigin, LocationLineAndErrorLogNameTheOperation) {
    const OriginRow& row = GetParam();
    writeSignFile(row.level);
    prepared->m_nCurScheme = 0;
    run(row.operation);

    const Location console = consoleLocationBefore(out, row.marker);
    EXPECT_EQ(console.where, row.where) << out;
    if (row.logged) {
        EXPECT_EQ(logEntryBefore(row.marker), console.where + " line:" + console.line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFamily, ReportOrigin,
    testing::Values(OriginRow{.proves = "AnUnknownKeyInSetParametersIsSetParameters",
                              .operation = "setParameters unknown key",
                              .level = "1",
                              .marker = "-1 != findFromKeyCmdMap",
                              .where = "file:ISensorController.cpp fun:setParameters",
                              .logged = true},
                    OriginRow{.proves = "AnUnknownKeyInSetParameterIsSetParametersToo",
                              .operation = "setParameter unknown key",
                              .level = "1",
                              .marker = "-1 != findFromKeyCmdMap",
                              .where = "file:ISensorController.cpp fun:setParameters",
                              .logged = true},
                    OriginRow{.proves = "RestoringAKeyNotInTheSetIsRestore",
                              .operation = "restore key not in the set",
                              .level = "1",
                              .marker = "-1 != nPos",
                              .where = "file:ISensorController.cpp fun:restore",
                              .logged = true},
                    OriginRow{.proves = "AModeOutOfRangeIsSetParamMode",
                              .operation = "setParamMode(5)",
                              .level = "1",
                              .marker = "0 == p_nMode || 1 == p_nMode",
                              .where = "file:ISensorController.cpp fun:setParamMode",
                              .logged = true},
                    OriginRow{.proves = "AShortStoredFileIsKeyValFromFile",
                              .operation = "short stored file",
                              .level = "1",
                              .marker = "nSize == sizeof(KeyVal)*p_nKeyValNum",
                              .where = "file:SensorFile.cpp fun:keyValFromFile",
                              .logged = true},
                    OriginRow{.proves = "MissingMachineInformationIsInitSysConf",
                              .operation = "initSysConf without machine information",
                              .level = "1",
                              .marker = "SystemInfoParser::parseMachineInfo",
                              .where = "file:sensor.cpp fun:initSysConf",
                              .logged = true},
                    OriginRow{.proves = "AStyleDefaultTraceIsDoDnaStyleAndNotLogged",
                              .operation = "dynamic style",
                              .level = "7",
                              .marker = "_________________cmd(34) default(1)",
                              .where = "file:SensorFile.cpp fun:doDnaStyle",
                              .logged = false},
                    OriginRow{.proves = "ADeletedComboItemTraceIsDoDnaStyleAndNotLogged",
                              .operation = "dynamic style",
                              .level = "7",
                              .marker = "_________________delete comboitem(9)",
                              .where = "file:SensorFile.cpp fun:doDnaStyle",
                              .logged = false},
                    OriginRow{.proves = "AMergeConditionTraceIsMergeStyleAndNotLogged",
                              .operation = "merge condition without directives",
                              .level = "6",
                              .marker = "modi_attr->Name()(isInfrared), modi_attr->Value()(1)\n",
                              .where = "file:SensorFile.cpp fun:mergeStyle",
                              .logged = false},
                    OriginRow{.proves = "AConditionWithoutDirectivesIsMergeStyle",
                              .operation = "merge condition without directives",
                              .level = "1",
                              .marker = "NULL != (node_second",
                              .where = "file:SensorFile.cpp fun:mergeStyle",
                              .logged = true},
                    OriginRow{.proves = "ADirectiveWithoutItsTabIsUpdateStyleTab",
                              .operation = "merge directive without its tab",
                              .level = "1",
                              .marker = "NULL != content",
                              .where = "file:SensorFile.cpp fun:updateStyleTab",
                              .logged = true}),
    [](const testing::TestParamInfo<OriginRow>& info) { return std::string(info.param.proves); });

// The fixed id-list failure line names the controller's file and the statement's own line.
TEST(ReportOriginLine, IdListFailureLineNamesTheControllersFile) {
    TempDeviceRoot root;
    PreparedController prepared{kFactory};
    prepared->m_nCurScheme = 0;
    std::string answer;
    std::string check = "(1,2)";
    const std::string out = captureStdout([&] {
        prepared->getParameters("34", answer);
        prepared->SensorCheck(check);
    });
    const std::regex line(
        "ISensorController\\.cpp([0-9]+) getParameters fail p_strIds = 34 \n"
        "ISensorController\\.cpp([0-9]+) getParameters fail p_strIds = \\(1,2\\) \n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, line)) << out;
    EXPECT_NE(m[1], m[2]);  // each statement prints its own line
}

// With the assertion switch on, the abort names the controller's file and the full signature of
// the operation, not the helper that found the fault.
TEST(ReportOriginDeathTest, AbortNamesTheOperationsFileAndSignature) {
    TempDeviceRoot root;
    PreparedController prepared{kFactory};
    prepared->m_nCurScheme = 0;
    writeSignFile("1", "1");
    KeyVal pair{9999, 1};
    EXPECT_DEATH(
        prepared->setParameters(&pair, 1, true),
        "ISensorController\\.cpp:[0-9]+: int ISensorController::setParameters\\(KeyVal\\*, "
        "u32, bool\\): Assertion `bRet' failed\\.");
    removeSignFile();
}

}  // namespace
