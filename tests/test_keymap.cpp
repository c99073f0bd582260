// Key-command map and generic dispatch:
// - the map holds every row of the table in order, names cut to 31 characters, the rest zero;
// - lookups find the first row of a key and leave the result alone when there is none;
// - doIaCmd sends on the controller's ISP channel and returns the ISP's result;
// - the lens lock blocks commands 1536 to 1616 and nothing else;
// - one-shot actions are dropped while a whole set is re-applied, and go through otherwise;
// - the rule column gives each special list of keys exactly the keys that list stands for.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controls/KeyTable.h"
#include "support/EngineSupport.h"

using namespace sensor_test;

namespace {

struct TableRow {
    const char* name;
    u32 key;
    u32 cmd;
    const char* handler;
};

constexpr TableRow kTable[] = {
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) {#name, key, cmd, #handler},
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
};

// Every handler a row may name, by the name its text gives.
const std::map<std::string, KeyCmdHandler>& handlersByName() {
    static const std::map<std::string, KeyCmdHandler> handlers = {
        {"doIaCmd", &ISensorController::doIaCmd},
        {"doIaCmd_User", &ISensorController::doIaCmd_User},
        {"doHwdr", &ISensorController::doHwdr},
        {"doImageAdjust", &ISensorController::doImageAdjust},
        {"doDIS", &ISensorController::doDIS},
        {"doIaCmd_PanoTuning", &ISensorController::doIaCmd_PanoTuning},
        {"doMirror", &ISensorController::doMirror},
        {"doBeaway", &ISensorController::doBeaway},
        {"doDNThr", &ISensorController::doDNThr},
        {"doDNTime", &ISensorController::doDNTime},
    };
    return handlers;
}

const std::string kPrefix = "&ISensorController::";

class KeyMapTest : public EngineTest {
  protected:
    KeyMapTest() : EngineTest({{KEY_SCHEME_MODE, 0}}) {}
};

TEST_F(KeyMapTest, HoldsEveryRowOfTheTableInOrder) {
    ASSERT_EQ(std::size(kTable), sensor_keys::kRowCount);
    ASSERT_EQ(c.m_nKeyCmdNum, sensor_keys::kRowCount);
    std::set<u32> keys;
    std::set<u32> commands;
    for (size_t i = 0; i < std::size(kTable); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const TableRow& want = kTable[i];
        const keycmd& row = c.m_pKeyCmdMap[i];
        EXPECT_EQ(row.key, want.key);
        EXPECT_EQ(row.ia_cmd, want.cmd);
        EXPECT_EQ(std::string(row.key_name), std::string(want.name).substr(0, 31));
        EXPECT_TRUE(keys.insert(row.key).second) << "key " << row.key << " twice";
        if (row.ia_cmd != 0) {
            EXPECT_TRUE(commands.insert(row.ia_cmd).second) << "command " << row.ia_cmd << " twice";
        }
        const std::string handlerName = row.handler_name;
        if (std::string(want.handler) == "NONE") {
            EXPECT_EQ(handlerName, "NULL");
            EXPECT_EQ(row.handler, nullptr);
            EXPECT_EQ(row.ia_cmd, 0u);
            continue;
        }
        EXPECT_EQ(handlerName, kPrefix + want.handler);
        // The stored text names the member the row calls.
        ASSERT_EQ(handlerName.rfind(kPrefix, 0), 0u);
        const auto named = handlersByName().find(handlerName.substr(kPrefix.size()));
        ASSERT_NE(named, handlersByName().end()) << handlerName;
        EXPECT_TRUE(row.handler == named->second) << handlerName;
    }
    // The rows allocated beyond the table stay zero.
    const keycmd zero{};
    for (u32 i = sensor_keys::kRowCount; i < sensor_keys::kMapRoom; ++i) {
        EXPECT_EQ(std::memcmp(&c.m_pKeyCmdMap[i], &zero, sizeof zero), 0) << "row " << i;
    }
}

TEST_F(KeyMapTest, LookupCopiesTheRowOfTheKey) {
    struct Case {
        u32 key;
        int row;
        u32 cmd;
        const char* keyName;
        const char* handlerName;
    };
    const Case cases[] = {
        {KEY_MIRROR, 54, 2384, "KEY_MIRROR", "&ISensorController::doMirror"},
        {KEY_IRIS_UP, 14, 83, "KEY_IRIS_UP", "&ISensorController::doIaCmd_User"},
        {KEY_IRIS_SIZE, 13, 85, "KEY_IRIS_SIZE", "&ISensorController::doIaCmd"},
        {KEY_MIXSTREAM_DISTANCE_WIDTH_OFFSET, 76, 8102, "KEY_MIXSTREAM_DISTANCE_WIDTH_OF",
         "&ISensorController::doIaCmd_PanoTuning"},
        {KEY_MIXSTREAM_DISTANCE_HEIGHT_OFFSET, 77, 8103, "KEY_MIXSTREAM_DISTANCE_HEIGHT_O",
         "&ISensorController::doIaCmd_PanoTuning"},
        {KEY_SCHEME_MODE, 78, 0, "KEY_SCHEME_MODE", "NULL"},
        {KEY_LIGHT_TYPE, 146, 224, "KEY_LIGHT_TYPE", "&ISensorController::doIaCmd"},
    };
    for (const Case& want : cases) {
        SCOPED_TRACE(want.keyName);
        keycmd row{};
        EXPECT_EQ(c.findFromKeyCmdMap(c.m_pKeyCmdMap, want.key, row), want.row);
        EXPECT_EQ(row.key, want.key);
        EXPECT_EQ(row.ia_cmd, want.cmd);
        EXPECT_STREQ(row.key_name, want.keyName);
        EXPECT_STREQ(row.handler_name, want.handlerName);
    }
    keycmd mirror{};
    c.findFromKeyCmdMap(c.m_pKeyCmdMap, KEY_MIRROR, mirror);
    EXPECT_TRUE(mirror.handler == &ISensorController::doMirror);
}

TEST_F(KeyMapTest, LookupAnswersFromTheRowsOfTheMapItIsGiven) {
    // The map as built, then with rows 0 and 1 swapped and the contrast row (2) copied over the
    // mirror row (54).
    std::vector<keycmd> map(c.m_pKeyCmdMap, c.m_pKeyCmdMap + c.m_nKeyCmdNum);
    std::swap(map[0], map[1]);
    map[54] = map[2];
    const struct {
        u32 key;
        int row;
    } cases[] = {{KEY_BRIGHTNESS, 1},
                 {KEY_SATURATION, 0},
                 {KEY_CONTRAST, 2},
                 {KEY_MIRROR, -1},
                 {KEY_LIGHT_TYPE, 146}};
    for (const auto& want : cases) {
        SCOPED_TRACE(want.key);
        keycmd row{};
        EXPECT_EQ(c.findFromKeyCmdMap(map.data(), want.key, row), want.row);
        const keycmd expected = want.row < 0 ? keycmd{} : map[static_cast<size_t>(want.row)];
        EXPECT_EQ(std::memcmp(&row, &expected, sizeof row), 0);
    }
}

TEST_F(KeyMapTest, KeysWithoutRowAreNotFoundAndLeaveTheResult) {
    showTraces();
    for (u32 key : {0u, 1u, 201u, 2370u}) {
        SCOPED_TRACE(key);
        keycmd row{};
        row.key = 77;
        std::strcpy(row.key_name, "previous");
        const keycmd before = row;
        int found = 0;
        const std::string out =
            captureStdout([&] { found = c.findFromKeyCmdMap(c.m_pKeyCmdMap, key, row); });
        EXPECT_EQ(found, -1);
        EXPECT_EQ(std::memcmp(&row, &before, sizeof row), 0);
        EXPECT_EQ(
            out, "\33[0m\33[0mcand not find key-cmd while key=" + std::to_string(key) + "\n\33[0m");
    }
}

TEST_F(KeyMapTest, DoIaCmdSendsOnTheChannelAndReturnsTheIspResult) {
    c.m_nCameraID = 3;
    s32 value = 42;
    EXPECT_EQ(c.doIaCmd(KEY_BRIGHTNESS, IA_CMD_OPT_SET, &value), 0);
    platform_sim::setIspResult(2, KEY_SATURATION, IA_CMD_OPT_SET, -7);
    EXPECT_EQ(c.doIaCmd(KEY_SATURATION, IA_CMD_OPT_SET, &value), -7);

    const auto calls = platform_sim::ispCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].channel, 2);
    EXPECT_EQ(calls[0].cmd, 34u);
    EXPECT_EQ(calls[0].words, std::vector<s32>{42});
    s32 held = 0;
    EXPECT_TRUE(platform_sim::getIspValue(2, KEY_BRIGHTNESS, held));
    EXPECT_EQ(held, 42);
}

TEST_F(KeyMapTest, DoIaCmdTracesTheCommandBeforeAndAfterTheCall) {
    showTraces();
    platform_sim::setIspValue(0, KEY_BRIGHTNESS, 61);
    s32 value = 5;
    const std::string out =
        captureStdout([&] { c.doIaCmd(KEY_BRIGHTNESS, IA_CMD_OPT_GET, &value); });
    EXPECT_NE(out.find("====================== cmd:34 dir:1 val:5 ======m_nCameraID=(1)"
                       "===============begin\n"),
              std::string::npos);
    EXPECT_NE(out.find("====================== cmd:34 dir:1 val:61 =====================end\n"),
              std::string::npos);
    EXPECT_EQ(countOf(out, "[sensor dbg] file:ISensorController.cpp fun:doIaCmd line:"), 2u);
}

TEST_F(KeyMapTest, LensLockBlocksCommands1536To1616) {
    SensorZoomFocusParam locked;
    locked.setLockZoomFocusEnable(true);
    c.setSensorZoomFocusParam(locked);
    const struct {
        u32 cmd;
        bool reachesIsp;
    } cases[] = {{1535, true}, {1536, false}, {1539, false}, {1616, false},
                 {1617, true}, {1632, true},  {34, true}};
    for (const auto& want : cases) {
        SCOPED_TRACE(want.cmd);
        platform_sim::clearIspCalls();
        s32 value = 1;
        EXPECT_EQ(c.doIaCmd(want.cmd, IA_CMD_OPT_SET, &value), 0);
        EXPECT_EQ(platform_sim::ispCalls().size(), want.reachesIsp ? 1u : 0u);
    }
}

TEST_F(KeyMapTest, LensCommandsGoThroughWithoutTheLock) {
    s32 value = 1;
    EXPECT_EQ(c.doIaCmd(KEY_AUTO_FOCUS_ONCE, IA_CMD_OPT_SET, &value), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{1539, 0, {1}}}));
}

TEST_F(KeyMapTest, OneShotActionsAreDroppedWhileASetIsReApplied) {
    showTraces();
    for (u32 flag : {ISensorController::initializing_flag, ISensorController::resetting_flag,
                     ISensorController::reloading_flag, ISensorController::switching_flag}) {
        SCOPED_TRACE(flag);
        platform_sim::clearIspCalls();
        c.m_nFlags.fetch_or(flag);
        s32 value = 1;
        int result = -1;
        const std::string out = captureStdout(
            [&] { result = c.doIaCmd_User(KEY_AUTO_FOCUS_ONCE, IA_CMD_OPT_SET, &value); });
        c.m_nFlags.fetch_and(~flag);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(platform_sim::ispCalls().empty());
        EXPECT_EQ(countOf(out, "ignored auto focus once !!!\n"), 1u);
    }
}

TEST_F(KeyMapTest, OneShotActionsGoThroughOtherwise) {
    // initialized_flag is set, as after init; uninitializing_flag does not hold them back either.
    c.m_nFlags.fetch_or(ISensorController::uninitializing_flag);
    s32 value = 1;
    platform_sim::setIspResult(0, 83, IA_CMD_OPT_SET, -3);
    EXPECT_EQ(c.doIaCmd_User(83, IA_CMD_OPT_SET, &value), -3);
    EXPECT_EQ(c.doIaCmd_User(KEY_LENS_RESET, IA_CMD_OPT_SET, &value), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{83, 0, {1}}, {1616, 0, {1}}}));
}

// The lists that the parts of the library take from the rule column, against the keys each
// one stands for.
TEST(KeyRules, EachRuleSelectsItsKeys) {
    using namespace sensor_keys;
    auto keys = [](const auto& list) { return std::vector<u32>(list.begin(), list.end()); };
    using Keys = std::vector<u32>;
    EXPECT_EQ(keys(kSchemeKeys), (Keys{8000, 8001, 8002, 8003, 8004}));
    EXPECT_EQ(keys(kSchemeModeKeys), (Keys{8000}));
    EXPECT_EQ(keys(kStoredOnlyKeys), (Keys{8001, 8002, 8003, 8004, 10, 11}));
    EXPECT_EQ(keys(kDayNightKeys), (Keys{144, 145, 146, 149, 150, 151, 152}));
    EXPECT_EQ(keys(kChannel2DirectKeys), (Keys{2416, 2384}));
    EXPECT_EQ(keys(kChannel2NotifyKeys), (Keys{8201, 8217}));
    EXPECT_EQ(keys(kIrCacheOnlyKeys), (Keys{160, 161, 163, 165, 167}));
    EXPECT_EQ(keys(kStyleDefaultKeys), (Keys{49, 50, 1537}));
    EXPECT_EQ(keys(kStyleOwnListKeys), (Keys{49}));
    EXPECT_EQ(keys(kRangeQueryKeys), (Keys{49, 50, 82, 1537}));
    EXPECT_EQ(kLensLockFirst, 1536u);
    EXPECT_EQ(kLensLockLast, 1616u);
    std::vector<std::pair<u32, u32>> pairs;
    pairs.reserve(kLightPairs.size());
    for (const LightPair& p : kLightPairs) pairs.emplace_back(p.base, p.intelligent);
    EXPECT_EQ(pairs, (std::vector<std::pair<u32, u32>>{{161, 168},
                                                       {163, 200},
                                                       {165, 201},
                                                       {167, 202},
                                                       {171, 175},
                                                       {172, 203},
                                                       {173, 204},
                                                       {174, 205}}));
    // One-shot actions are the rows of doIaCmd_User.
    for (const Row& row : kRows) {
        EXPECT_EQ((flagsOf(row) & ONE_SHOT) != 0, row.handler == "doIaCmd_User") << row.key;
    }
}

}  // namespace
