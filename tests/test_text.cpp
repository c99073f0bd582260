// Parameter text forms: the "(k,v)" text and the id list, and the entry points that use them:
// text setParameters, setParameter, getParameters, getAllParameters and SensorCheck.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "lock/PassClaim.h"
#include "support/LifeSupport.h"
#include "support/ParamSupport.h"
#include "support/TestSupport.h"

namespace {

using platform_sim::setIspRange;
using platform_sim::setIspResult;
using platform_sim::setIspValue;
using sensor_test::CallSummary;
using sensor_test::captureStdout;
using sensor_test::ispCallSummary;
using sensor_test::kAssertionFailed;
using sensor_test::PreparedController;
using sensor_test::setOf;

const std::vector<KeyVal> kFactory = {{34, 50}, {2337, 60}, {2353, 70}, {49, 2}};
constexpr size_t kLongText = size_t{100} * 1024;  // bytes of an overlong text

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The id-list failure line: the source file's name and a line number, then the text.
bool hasIdListFailure(const std::string& out, const std::string& ids) {
    const std::string file = "ISensorController.cpp";
    const std::string rest = " getParameters fail p_strIds = " + ids + " \n";
    const size_t start = out.find(file);
    if (start == std::string::npos) return false;
    size_t end = start + file.size();
    const size_t digits = end;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    return end > digits && out.compare(end, rest.size(), rest) == 0;
}

std::string repeated(const std::string& piece, size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

// The most pairs the parser stores: one map's worth, the largest set a channel holds.
constexpr u32 kMostPairs = sensor_keys::kRowCount;

std::vector<KeyVal> parse(const std::string& text) {
    std::vector<KeyVal> pairs(kMostPairs);
    u32 count = 99;
    keyval_str2st(text, pairs.data(), &count);
    pairs.resize(count);
    return pairs;
}

// --- the parameter text ---

TEST(ParameterText, ParsesItemsAndSkipsTheTextBetweenThem) {
    struct Row {
        const char* text;
        std::vector<KeyVal> pairs;
    };
    const Row rows[] = {
        {"(34,50)(2384,1)", {{34, 50}, {2384, 1}}},
        {"(34,50) (2384,1)", {{34, 50}, {2384, 1}}},
        {"x(34,50)--(2384,1)y", {{34, 50}, {2384, 1}}},
        // A number that does not scan keeps the previous one.
        {"(34)(35,1)", {{34, 0}, {35, 1}}},
        {"(35,1)(34)", {{35, 1}, {34, 1}}},
        {"(a,b)", {{0, 0}}},
        {"(-5,-7)", {{static_cast<u32>(-5), -7}}},
        {"(4294967295,2147483647)", {{0xffffffffu, 2147483647}}},
        // The parse ends at a last "(" and where no ")" follows.
        {"(34,50)(", {{34, 50}}},
        {"(34,50)(2384,1", {{34, 50}}},
        {"(34,50", {}},
        // A ")" before the "(" leaves a piece that scans nothing: the last pair again.
        {")(34,5)", {{0, 0}, {34, 5}}},
        {"(34,5))(x", {{34, 5}, {34, 5}}},
        {"", {}},
        {"letters only", {}},
        {")))", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse(row.text), row.pairs);
    }
}

TEST(ParameterText, PairsBeyondTheLargestSetAreDroppedWithAReport) {
    std::string text;
    for (u32 i = 1; i <= kMostPairs + 2; ++i) text += "(" + std::to_string(i) + ",1)";
    std::vector<KeyVal> pairs(kMostPairs + 1, KeyVal{7, 7});
    u32 count = 0;
    int dropped = 0;
    const std::string out =
        captureStdout([&] { dropped = keyval_str2st(text, pairs.data(), &count); });
    EXPECT_EQ(count, kMostPairs);
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(pairs[kMostPairs - 1], (KeyVal{kMostPairs, 1}));
    EXPECT_EQ(pairs[kMostPairs], (KeyVal{7, 7}));  // nothing written past the largest set
    EXPECT_TRUE(contains(out, kAssertionFailed));
}

TEST(ParameterText, OverlongTextFillsAtMostTheCapacity) {
    const std::string text = repeated("(34,1)", kLongText);
    std::vector<KeyVal> pairs(kMostPairs);
    u32 count = 0;
    captureStdout([&] { keyval_str2st(text, pairs.data(), &count); });
    EXPECT_EQ(count, kMostPairs);
    EXPECT_EQ(pairs, std::vector<KeyVal>(kMostPairs, KeyVal{34, 1}));
}

TEST(ParameterText, WritesOneItemPerPairAppendingToTheText) {
    std::string out = "x";
    KeyVal pairs[] = {{2384, -1}, {34, 50}};
    keyval_st2str(out, pairs, 2);
    EXPECT_EQ(out, "x(2384,-1)(34,50)");
    EXPECT_EQ(parse(out), (std::vector<KeyVal>{{2384, -1}, {34, 50}}));
}

// --- the id list ---

TEST(IdList, ValidOnlyAsOneParenthesisedListOfItems) {
    struct Row {
        const char* text;
        bool valid;
        std::vector<std::string> items;
    };
    const Row rows[] = {
        {"(34,2384)", true, {"34", "2384"}},
        {"(34)", true, {"34"}},
        {"(ab,-1)", true, {"ab", "-1"}},
        {"34,2384", false, {}},
        {"(34)(2384)", false, {}},
        {"(34,2384))", false, {}},
        {"()", false, {}},
        {"(34", false, {}},
        {"34)", false, {}},
        {"(", false, {}},
        {")", false, {}},
        {"", false, {}},
    };
    ISensorController c;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<std::string> items;
        EXPECT_EQ(c.parseSensorParameter(row.text, items), row.valid);
        if (row.valid) {
            EXPECT_EQ(items, row.items);
        }
    }
}

// --- the entry points ---

class TextTest : public sensor_test::PreparedParamTest {
  protected:
    TextTest() : PreparedParamTest(kFactory) {}
};

TEST_F(TextTest, ParameterTextIsAppliedAndCached) {
    captureStdout(
        [&] { EXPECT_EQ(prepared->setParameters("(34,51) (2337,61)", true), SNS_SUCCESS); });
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{34, IA_CMD_OPT_SET, {51}}, {2337, IA_CMD_OPT_SET, {61}}}));
    EXPECT_EQ(setOf(*prepared, 0),
              (std::vector<KeyVal>{{34, 51}, {2337, 61}, {2353, 70}, {49, 2}}));
}

TEST_F(TextTest, ParameterTextWithMorePairsThanTheSetHoldsAppliesTheFirstOnes) {
    const std::string text = "(34,1)(2337,2)(2353,3)(49,4)(34,5)(2337,6)";
    const std::string out =
        captureStdout([&] { EXPECT_EQ(prepared->setParameters(text, false), 0); });
    EXPECT_TRUE(contains(out, kAssertionFailed));
    EXPECT_EQ(ispCallSummary().size(), kFactory.size());
}

TEST_F(TextTest, BadParameterTextsDoNotCrash) {
    for (const std::string& text :
         {std::string(), std::string("(((("), std::string("))))"), std::string("(34,50"),
          std::string("no pairs"), repeated("(34,50)", kLongText), repeated("(", kLongText)}) {
        SCOPED_TRACE(text.substr(0, 16));
        captureStdout([&] { EXPECT_EQ(prepared->setParameters(text, true), SNS_SUCCESS); });
    }
    // (34,50) is the cached value, so nothing needed the ISP.
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(TextTest, SingleParameterIsAppliedAndAFailedHandlerGivesMinusTheKey) {
    captureStdout([&] { EXPECT_EQ(prepared->setParameter(2353, 71, true), SNS_SUCCESS); });
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2353, IA_CMD_OPT_SET, {71}}}));
    EXPECT_EQ(setOf(*prepared, 0)[2], (KeyVal{2353, 71}));

    setIspResult(0, 34, IA_CMD_OPT_SET, -2);
    captureStdout([&] { EXPECT_EQ(prepared->setParameter(34, 1, true), -34); });
    EXPECT_EQ(setOf(*prepared, 0)[0], (KeyVal{34, 50}));
}

// Notes, at each notification, whether a scheduler pass on another thread finds the controller
// taken by a host operation.
class LockProbe : public VideoStreamModule {
  public:
    explicit LockProbe(ISensorController& c) : m_c(c) {}
    int notifySensorParam(int, int, int) const override {
        bool taken = false;
        std::thread([&] { taken = !sensor_lock::PassLock(m_c).locked(); }).join();
        held.push_back(taken);
        return 0;
    }
    mutable std::vector<bool> held;

  private:
    ISensorController& m_c;
};

TEST_F(TextTest, SettersHoldTheControllerMutexWhileApplying) {
    PreparedController thermal(kFactory, 4, 2);
    LockProbe probe(*thermal);
    thermal->setVideoStreamModule(&probe);
    captureStdout([&] {
        thermal->setParameter(KEY_NONE_COLOR_MODE, 1, false);
        thermal->setParameters("(8201,2)", false);
        KeyVal pair{KEY_NONE_COLOR_MODE, 3};
        thermal->setParameters(&pair, 1, false);  // the KeyVal form the host calls
    });
    EXPECT_EQ(probe.held, (std::vector<bool>{true, true, true}));
}

TEST_F(TextTest, SettersRefuseBeforeInitAndAfterUinit) {
    ISensorController fresh;
    EXPECT_EQ(fresh.setParameters("(34,1)", true), -1);
    EXPECT_EQ(fresh.setParameter(34, 1, true), -1);
    prepared.release();
    EXPECT_EQ(prepared->setParameters("(34,1)", true), -1);
    EXPECT_EQ(prepared->setParameter(34, 1, false), -1);
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_TRUE(sensor_test::nothingOnFlash());
}

TEST_F(TextTest, IdListIsAnsweredWithTheReadablePairs) {
    setIspValue(0, 162, 8);
    setIspResult(0, 170, IA_CMD_OPT_GET, -1);
    std::string answer = "old";
    const std::string out =
        captureStdout([&] { EXPECT_TRUE(prepared->getParameters("(34,161,162,170,ab)", answer)); });
    EXPECT_EQ(answer, "(34,50)(161,-1)(162,8)(0,0)");
    EXPECT_TRUE(contains(out, "@@ out_Parameters = (34,50)(161,-1)(162,8)(0,0) @@\n"));
}

TEST_F(TextTest, InvalidIdListPrintsTheFailureLineAndLeavesTheAnswer) {
    for (const std::string& ids : {std::string(), std::string("34,2384"), std::string("(34)(2384)"),
                                   std::string("()"), std::string("(34")}) {
        SCOPED_TRACE(ids);
        std::string answer = "old";
        const std::string out =
            captureStdout([&] { EXPECT_FALSE(prepared->getParameters(ids, answer)); });
        EXPECT_EQ(answer, "old");
        EXPECT_TRUE(hasIdListFailure(out, ids)) << out;
    }
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(TextTest, OverlongIdListIsAnsweredKeyByKey) {
    const std::string ids = "(" + repeated("34,", kLongText) + "34)";
    std::string answer;
    captureStdout([&] { EXPECT_TRUE(prepared->getParameters(ids, answer)); });
    EXPECT_EQ(answer.size(), (ids.size() - 2 + 1) / 3 * std::string("(34,50)").size());
}

TEST_F(TextTest, IdListBeforeInitIsReadFromTheIsp) {
    ISensorController fresh;
    setIspValue(0, 34, 5);
    std::string answer;
    captureStdout([&] { EXPECT_TRUE(fresh.getParameters("(34,161)", answer)); });
    EXPECT_EQ(answer, "(34,5)(161,-1)");
}

// --- all parameters of the scheme in force ---

constexpr const char* kSchemeFile = "/mnt/mtd/code/config_file/sensor0.cfg";
const std::vector<KeyVal> kStored = {{34, 11}, {2337, 12}, {2353, 13}, {49, 14}};

class AllParametersTest : public TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        sensor_test::writeKeyValFile(kSchemeFile, kStored);
        setIspRange(0, 34, sensor_test::spanRange(0, 0, 40));
    }
    void TearDown() override {
        prepared->m_stSysConf.szUIStyle = nullptr;  // the fixture's text, not the controller's
        TextTest::TearDown();
    }
    // The merged style of the channel (its own, not the process-wide merged file).
    void writeMergedStyle(const char* item49, ISensorController* c = nullptr) {
        merged = std::string("<style><tab key=\"exposure\">") + item49 +
                 "<item id=\"34\" value=\"50\"/></tab></style>";
        (c != nullptr ? *c : *prepared).m_stSysConf.szUIStyle = merged.data();
    }
    std::string all(bool expected = true) {
        std::string out = "pre";
        captureStdout([&] { EXPECT_EQ(prepared->getAllParameters(out), expected); });
        return out;
    }

    std::string merged;
};

TEST_F(AllParametersTest, StyleValueBelow200ReportsTheCorrectedCache) {
    writeMergedStyle("<item id=\"49\" value=\"100\"/>");
    EXPECT_EQ(all(), "pre(34,40)(2337,60)(2353,70)(49,2)");
    EXPECT_EQ(setOf(*prepared, 0)[0], (KeyVal{34, 40}));
}

TEST_F(AllParametersTest, StyleValue200OrNoItemReportsTheStoredFileUncorrected) {
    for (const char* item49 : {"<item id=\"49\" value=\"200\"/>", "<item id=\"49\" value=\"260\"/>",
                               "<item id=\"49\"/>", ""}) {
        SCOPED_TRACE(item49);
        writeMergedStyle(item49);
        EXPECT_EQ(all(), "pre(34,11)(2337,12)(2353,13)(49,14)");
    }
    EXPECT_EQ(setOf(*prepared, 0), kFactory);
    for (const auto& call : platform_sim::ispCalls())
        EXPECT_NE(call.option, IA_CMD_OPT_CORRECT_PARAM);
}

TEST_F(AllParametersTest, MissingStyleIsReportedAndTheStoredFileReported) {
    std::string out = "";
    const std::string printed =
        captureStdout([&] { EXPECT_TRUE(prepared->getAllParameters(out)); });
    EXPECT_TRUE(
        contains(printed, "objStyleXmlDoc.LoadMem(m_stSysConf.szUIStyle, TIXML_ENCODING_UTF8)"));
    EXPECT_EQ(out, "(34,11)(2337,12)(2353,13)(49,14)");
}

TEST_F(AllParametersTest, ThermalChannelReportsItsOwnFile) {
    PreparedController thermal(kFactory, 4, 2);
    thermal->m_nCurScheme = 0;
    writeMergedStyle("", &*thermal);
    sensor_test::writeKeyValFile("/mnt/mtd/code/config_file/sensor-thermal0.cfg",
                                 {{34, 21}, {2337, 22}, {2353, 23}, {49, 24}});
    std::string out;
    captureStdout([&] { EXPECT_TRUE(thermal->getAllParameters(out)); });
    thermal->m_stSysConf.szUIStyle = nullptr;
    EXPECT_EQ(out, "(34,21)(2337,22)(2353,23)(49,24)");
}

TEST_F(AllParametersTest, NoSchemeInForceOrTheFactorySetAppendsNothing) {
    writeMergedStyle("<item id=\"49\" value=\"200\"/>");
    prepared->m_nCurScheme = 4;  // the factory set: no stored file
    EXPECT_EQ(all(), "pre");
    writeMergedStyle("<item id=\"49\" value=\"100\"/>");
    prepared->m_nCurScheme = -1;
    EXPECT_EQ(all(), "pre");
    platform_sim::clearIspCalls();
    prepared.release();
    EXPECT_EQ(all(false), "pre");
    ISensorController fresh;
    std::string out = "pre";
    EXPECT_FALSE(fresh.getAllParameters(out));
    EXPECT_EQ(out, "pre");
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

// Two channels of one camera: each answers from its own merged style, whichever merged last.
// The plain style of channel 1 keeps the cache report (its item 49 is below 200); the thermal
// style of channel 2 has no item 49.
TEST(AllParametersTwoChannels, EachChannelUsesItsOwnMergedStyle) {
    sensor_test::TempDeviceRoot root(true);
    platform_sim::resetIsp();
    platform_sim::setSleepScale(0.001);
    sensor_test::writeMachineInfo(14, "Hi3516AV200", "IPC-B8-4M-VF");
    const ModuleConfigure module = sensor_test::moduleConfigure("(max_scheme=4)(isInfrared=1)");
    ISensorController first;
    ISensorController second;
    first.setChannelID(1);
    second.setChannelID(2);
    std::string out;
    captureStdout([&] {
        ASSERT_TRUE(first.init(module));
        ASSERT_EQ(first.setParameter(KEY_BRIGHTNESS, 77, true), SNS_SUCCESS);
        ASSERT_TRUE(first.getAllParameters(out));
    });
    EXPECT_TRUE(contains(out, "(34,77)")) << out;

    out.clear();
    captureStdout([&] {
        ASSERT_TRUE(second.init(module));
        ASSERT_TRUE(first.getAllParameters(out));
    });
    EXPECT_TRUE(contains(out, "(34,77)")) << out;
    captureStdout([&] {
        first.uinit();
        second.uinit();
    });
    platform_sim::setSleepScale(1.0);
}

// --- the sensor check ---

class SensorCheckTest : public TextTest {};

TEST_F(SensorCheckTest, SecondNumber2ReadsTheAnswerIntoTheText) {
    s32 primed[4] = {0, 0, 0, 42};
    ia_ioctrl_v2(0, IA_CMD_UI_SENSOR_CHECK, IA_CMD_OPT_SET, primed);
    platform_sim::clearIspCalls();
    std::string io = "(5,2,6)";
    EXPECT_EQ(prepared->SensorCheck(io), 0);
    EXPECT_EQ(io, "42");
    ASSERT_EQ(platform_sim::ispCalls().size(), 1u);
    EXPECT_EQ(platform_sim::ispCalls()[0].cmd, 2816u);
    EXPECT_EQ(platform_sim::ispCalls()[0].option, IA_CMD_OPT_GET);
}

TEST_F(SensorCheckTest, OtherSecondNumberSendsTheThreeNumbersAndLeavesTheText) {
    std::string io = "(5,1,6)";
    EXPECT_EQ(prepared->SensorCheck(io), 0);
    EXPECT_EQ(io, "(5,1,6)");
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2816, IA_CMD_OPT_SET, {5, 1, 6, 0}}}));

    setIspResult(0, 2816, IA_CMD_OPT_SET, -3);
    EXPECT_EQ(prepared->SensorCheck(io), -3);
}

TEST_F(SensorCheckTest, TextThatIsNotThreeNumbersIsRefusedWithTheFailureLine) {
    for (const std::string& io : {std::string("(5,2)"), std::string("(5)"), std::string("5,2,6"),
                                  std::string(""), std::string("(5,2,6")}) {
        SCOPED_TRACE(io);
        std::string text = io;
        const std::string out = captureStdout([&] { EXPECT_EQ(prepared->SensorCheck(text), 0); });
        EXPECT_EQ(text, io);
        EXPECT_TRUE(hasIdListFailure(out, io)) << out;
    }
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

}  // namespace
