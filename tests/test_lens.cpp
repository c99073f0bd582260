// Lens, exposure and illumination operations, through the recorded ISP calls:
// - every direct wrapper sends its commands, options and values in order and leaves the cache;
// - the two-step wrappers stop or go on after a failed first step as they promise;
// - the lens lock holds the focus and zoom commands back but not the PTZ run state;
// - zoom positions map to ratios along the table; positions beyond its end report 16000;
// - iris values are clamped to 256 below and sent as 1048576 above 25600;
// - turning one illumination switch on first turns the other off when it is on;
// - the shutter operations work on the ISP's list of allowed maximum shutters;
// - the camera version text is read or left alone;
// - the cached operations refuse on a controller that was never initialised.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>

#include "support/TestSupport.h"

namespace {

using sensor_test::CallSummary;
using sensor_test::ispCallSummary;
using sensor_test::listRange;

constexpr int kIsp = 0;  // channel 1 talks to ISP channel 0

const std::vector<KeyVal> kFactory = {
    {8000, 0}, {8001, 0}, {8002, 0}, {8003, 24}, {8004, 0}, {16, 0},
    {49, 20},  {160, 0},  {170, 0},  {171, 0},   {34, 50},
};

class LensTest : public ::testing::Test {
  protected:
    LensTest() {
        platform_sim::resetIsp();
        c->m_nCurScheme = 0;
    }
    ~LensTest() override { platform_sim::resetIsp(); }

    u32 cached(u32 key) {
        u32 value = 0xDEAD;
        c->getKeyValFromCache(0, key, value);
        return value;
    }

    // Key 49 lists the allowed maximum shutters `items`, its current value being `current`.
    void useShutterList(const std::vector<s32>& items, s32 current) {
        platform_sim::setIspRange(kIsp, 49, listRange(items.front(), items));
        platform_sim::setIspValue(kIsp, 49, current);
        c->setKeyValToCache(0, 49, static_cast<u32>(current), false);
        platform_sim::clearIspCalls();
    }

    // The SETs of key 49 (ISP command 49) since the last clear.
    std::vector<s32> shutterSets() {
        std::vector<s32> values;
        for (const auto& call : ispCallSummary()) {
            if (call.cmd == 49 && call.option == IA_CMD_OPT_SET) values.push_back(call.words.at(0));
        }
        return values;
    }

    sensor_test::TempDeviceRoot root;
    sensor_test::PreparedController c{kFactory};
};

std::vector<std::pair<u32, u32>> commandsSent() {
    std::vector<std::pair<u32, u32>> out;
    for (const auto& call : ispCallSummary()) out.emplace_back(call.cmd, call.option);
    return out;
}

constexpr int kUntouched = -12345;

TEST_F(LensTest, DirectWrappersSendTheirCommandsAndLeaveTheCache) {
    struct Case {
        const char* name;
        std::function<int(ISensorController&, int&)> run;
        std::vector<CallSummary> calls;
        int out;  // what a getter writes; setters leave kUntouched
    };
    const std::vector<Case> cases = {
        {"focusFar",
         [](auto& s, int&) { return s.focusFar(); },
         {{1536, 0, {1}}, {1554, 0, {1}}},
         kUntouched},
        {"focusNear",
         [](auto& s, int&) { return s.focusNear(); },
         {{1536, 0, {1}}, {1553, 0, {1}}},
         kUntouched},
        {"irisUp",
         [](auto& s, int&) { return s.irisUp(); },
         {{16, 0, {3}}, {83, 0, {1}}},
         kUntouched},
        {"irisDown",
         [](auto& s, int&) { return s.irisDown(); },
         {{16, 0, {3}}, {84, 0, {1}}},
         kUntouched},
        {"zoomIn", [](auto& s, int&) { return s.zoomIn(); }, {{1569, 0, {1}}}, kUntouched},
        {"zoomOut", [](auto& s, int&) { return s.zoomOut(); }, {{1570, 0, {1}}}, kUntouched},
        {"setZoomValue",
         [](auto& s, int&) { return s.setZoomValue(30000); },
         {{1568, 0, {30000}}},
         kUntouched},
        {"setPTZRunState",
         [](auto& s, int&) { return s.setPTZRunState(2); },
         {{1632, 0, {2}}},
         kUntouched},
        {"setFocusValue",
         [](auto& s, int&) { return s.setFocusValue(1234); },
         {{1552, 0, {1234}}},
         kUntouched},
        {"setFocusMode",
         [](auto& s, int&) { return s.setFocusMode(2); },
         {{1536, 0, {2}}},
         kUntouched},
        {"setIrisValue",
         [](auto& s, int&) { return s.setIrisValue(1000); },
         {{16, 0, {3}}, {82, 0, {1000}}},
         kUntouched},
        {"getFocusValue",
         [](auto& s, int& out) { return s.getFocusValue(out); },
         {{1552, 1, {7}}},
         7},
        {"getFocusMode",
         [](auto& s, int& out) { return s.getFocusMode(out); },
         {{1536, 1, {2}}},
         2},
        {"getAFStatistic",
         [](auto& s, int& out) {
             unsigned statistic = 0;
             const int result = s.getAFStatistic(statistic);
             out = static_cast<int>(statistic);
             return result;
         },
         {{1648, 1, {900}}},
         900},
        {"getWDR", [](auto& s, int& out) { return s.getWDR(out); }, {{2368, 1, {1}}}, 1},
        {"getIRSwitch", [](auto& s, int& out) { return s.getIRSwitch(out); }, {{160, 1, {1}}}, 1},
        {"getWhiteSwitch",
         [](auto& s, int& out) { return s.getWhiteSwitch(out); },
         {{168, 1, {2}}},
         2},
        {"getWhiteMode", [](auto& s, int& out) { return s.getWhiteMode(out); }, {{169, 1, {3}}}, 3},
        {"getIrisValue",
         [](auto& s, int& out) { return s.getIrisValue(out); },
         {{82, 1, {512}}},
         512},
        {"getZoomValue",
         [](auto& s, int& out) {
             int ratio = 0;
             return s.getZoomValue(out, ratio);
         },
         {{1568, 1, {24576}}},
         24576},
    };
    const std::vector<std::pair<u32, s32>> ispHolds = {{1552, 7}, {1536, 2}, {1648, 900},
                                                       {2368, 1}, {160, 1},  {168, 2},
                                                       {169, 3},  {82, 512}, {1568, 24576}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        platform_sim::resetIsp();
        for (const auto& [cmd, value] : ispHolds) platform_sim::setIspValue(kIsp, cmd, value);
        int out = kUntouched;
        EXPECT_EQ(test.run(*c, out), 1);
        EXPECT_EQ(ispCallSummary(), test.calls);
        EXPECT_EQ(out, test.out);
    }
    for (const KeyVal& pair : kFactory) EXPECT_EQ(cached(pair.key), static_cast<u32>(pair.value));
}

TEST_F(LensTest, FailedStepsDecideTheResultAndWhatFollows) {
    struct Case {
        const char* name;
        u32 failingCmd;
        std::function<int(ISensorController&)> run;
        std::vector<std::pair<u32, u32>> sent;
        int result;
    };
    const std::vector<Case> cases = {
        {"iris up stops after the exposure mode",
         16,
         [](auto& s) { return s.irisUp(); },
         {{16, 0}},
         0},
        {"iris value stops after the exposure mode",
         16,
         [](auto& s) { return s.setIrisValue(500); },
         {{16, 0}},
         0},
        {"iris down fails on its step",
         84,
         [](auto& s) { return s.irisDown(); },
         {{16, 0}, {84, 0}},
         0},
        {"focus far steps despite the mode",
         1536,
         [](auto& s) { return s.focusFar(); },
         {{1536, 0}, {1554, 0}},
         1},
        {"focus near fails on its step",
         1553,
         [](auto& s) { return s.focusNear(); },
         {{1536, 0}, {1553, 0}},
         0},
        {"zoom in", 1569, [](auto& s) { return s.zoomIn(); }, {{1569, 0}}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        platform_sim::resetIsp();
        platform_sim::setIspResult(kIsp, test.failingCmd, IA_CMD_OPT_SET, -1);
        EXPECT_EQ(test.run(*c), test.result);
        EXPECT_EQ(commandsSent(), test.sent);
    }
}

TEST_F(LensTest, FailedReadLeavesTheOutputsAndAnswersZero) {
    platform_sim::setIspResult(kIsp, 1568, IA_CMD_OPT_GET, -1);
    int position = kUntouched;
    int ratio = kUntouched;
    EXPECT_EQ(c->getZoomValue(position, ratio), 0);
    EXPECT_EQ(ratio, kUntouched);
}

TEST_F(LensTest, LensLockHoldsFocusAndZoomButNotThePtzRunState) {
    SensorZoomFocusParam locked;
    locked.setLockZoomFocusEnable(true);
    c->setSensorZoomFocusParam(locked);
    platform_sim::setIspValue(kIsp, 1552, 7);

    int position = kUntouched;
    EXPECT_EQ(c->getFocusValue(position), 1);
    EXPECT_EQ(position, kUntouched);
    EXPECT_EQ(c->zoomIn(), 1);
    EXPECT_TRUE(ispCallSummary().empty());

    EXPECT_EQ(c->setPTZRunState(1), 1);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{1632, 0, {1}}}));
}

TEST_F(LensTest, ZoomPositionsMapToRatiosAlongTheTable) {
    const std::vector<std::pair<s32, int>> cases = {
        {0, 1000},      {16384, 1000},  {20480, 1500},  {24576, 2000}, {31328, 15500},
        {31424, 16000}, {31425, 16000}, {40000, 16000}, {-1, 16000},  // an unsigned reading: beyond
                                                                      // the last point
    };
    for (const auto& [motor, expected] : cases) {
        SCOPED_TRACE(motor);
        platform_sim::setIspValue(kIsp, 1568, motor);
        int position = 0;
        int ratio = 0;
        EXPECT_EQ(c->getZoomValue(position, ratio), 1);
        EXPECT_EQ(position, motor);
        EXPECT_EQ(ratio, expected);
    }
}

TEST_F(LensTest, IrisValuesAreClampedAfterTheExposureMode) {
    const std::vector<std::pair<int, s32>> cases = {
        {100, 256},       {255, 256},         {256, 256}, {25600, 25600},
        {25601, 1048576}, {2000000, 1048576}, {-5, 256},
    };
    for (const auto& [asked, sent] : cases) {
        SCOPED_TRACE(asked);
        platform_sim::clearIspCalls();
        EXPECT_EQ(c->setIrisValue(asked), 1);
        EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{16, 0, {3}}, {82, 0, {sent}}}));
    }
}

TEST_F(LensTest, InfraredOnTurnsTheWhiteLightOffFirst) {
    c->setKeyValToCache(0, 170, 1, false);
    platform_sim::setIspValue(kIsp, 168, 1);

    EXPECT_EQ(c->setIRSwitch(1), 1);
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{168, 1, {1}}, {168, 0, {0}}, {160, 0, {1}}}));
    EXPECT_EQ(cached(170), 0u);
    EXPECT_EQ(cached(160), 1u);
}

TEST_F(LensTest, InfraredOnLeavesTheWhiteLightUnlessItReadsOne) {
    for (s32 white : {0, 2}) {
        SCOPED_TRACE(white);
        platform_sim::resetIsp();
        c->setKeyValToCache(0, 160, 0, false);
        platform_sim::setIspValue(kIsp, 168, white);
        EXPECT_EQ(c->setIRSwitch(1), 1);
        EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{168, 1, {white}}, {160, 0, {1}}}));
    }
}

TEST_F(LensTest, WhiteLightOffNeverReadsTheInfrared) {
    c->setKeyValToCache(0, 170, 1, false);
    platform_sim::setIspValue(kIsp, 160, 1);
    EXPECT_EQ(c->setWhiteSwitch(0), 1);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{168, 0, {0}}}));
    EXPECT_EQ(cached(170), 0u);
}

TEST_F(LensTest, SwitchIsNotTurnedOnWhenTheOtherCannotBeRead) {
    platform_sim::setIspResult(kIsp, 160, IA_CMD_OPT_GET, -1);
    EXPECT_EQ(c->setWhiteSwitch(1), 0);
    EXPECT_EQ(commandsSent(), (std::vector<std::pair<u32, u32>>{{160, 1}}));
    EXPECT_EQ(cached(170), 0u);
}

TEST_F(LensTest, WhiteModeIsSetAndCached) {
    EXPECT_EQ(c->setWhiteMode(2), 1);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{169, 0, {2}}}));
    EXPECT_EQ(cached(171), 2u);
}

TEST_F(LensTest, ShutterPositionIsTheIndexOfTheCurrentValue) {
    useShutterList({10, 20, 40, 80}, 20);
    int position = kUntouched;
    EXPECT_EQ(c->getShutterValue(position), 1);
    EXPECT_EQ(position, 1);

    useShutterList({10, 20, 40, 80}, 30);
    position = kUntouched;
    EXPECT_EQ(c->getShutterValue(position), 0);
    EXPECT_EQ(position, kUntouched);
}

TEST_F(LensTest, ShutterStepsMoveAlongTheList) {
    struct Case {
        const char* name;
        s32 current;
        std::function<int(ISensorController&)> run;
        std::vector<s32> sent;
        int result;
    };
    const std::vector<Case> cases = {
        {"up from 20", 20, [](auto& s) { return s.shutterUp(); }, {40}, 1},
        {"down from 20", 20, [](auto& s) { return s.shutterDown(); }, {10}, 1},
        {"up at the end stays, nothing sent", 80, [](auto& s) { return s.shutterUp(); }, {}, 1},
        {"down at the start stays, nothing sent",
         10,
         [](auto& s) { return s.shutterDown(); },
         {},
         1},
        {"current not listed", 30, [](auto& s) { return s.shutterUp(); }, {}, 0},
        {"set position 2", 20, [](auto& s) { return s.setShutterValue(2); }, {40}, 1},
        {"set position 4, past the end", 20, [](auto& s) { return s.setShutterValue(4); }, {}, 0},
        {"set position -1", 20, [](auto& s) { return s.setShutterValue(-1); }, {}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        useShutterList({10, 20, 40, 80}, test.current);
        EXPECT_EQ(test.run(*c), test.result);
        EXPECT_EQ(shutterSets(), test.sent);
        const s32 expectedCache = test.sent.empty() ? test.current : test.sent.back();
        EXPECT_EQ(cached(49), static_cast<u32>(expectedCache));
    }
}

TEST_F(LensTest, ShutterListKeepsAtMostThirtyEntries) {
    std::vector<s32> items(40);
    std::iota(items.begin(), items.end(), 1);
    useShutterList(items, 1);
    EXPECT_EQ(c->setShutterValue(29), 1);
    EXPECT_EQ(shutterSets(), std::vector<s32>{30});
    platform_sim::clearIspCalls();
    EXPECT_EQ(c->setShutterValue(30), 0);
    EXPECT_TRUE(shutterSets().empty());
}

TEST_F(LensTest, ShutterOperationsFailWithoutAList) {
    platform_sim::setIspValue(kIsp, 49, 20);
    int position = kUntouched;
    EXPECT_EQ(c->getShutterValue(position), 0);
    EXPECT_EQ(c->setShutterValue(0), 0);
    EXPECT_EQ(c->shutterUp(), 0);
    EXPECT_EQ(position, kUntouched);
    EXPECT_TRUE(shutterSets().empty());
}

TEST_F(LensTest, CameraVersionIsReadOrLeftAlone) {
    platform_sim::setIspText(kIsp, 2496, "V2.1.0 build 7");
    std::string version = "old";
    EXPECT_EQ(c->getCameraVerInf(version), 1);
    EXPECT_EQ(version, "V2.1.0 build 7");

    platform_sim::setIspResult(kIsp, 2496, IA_CMD_OPT_GET, -1);
    version = "old";
    EXPECT_EQ(c->getCameraVerInf(version), 0);
    EXPECT_EQ(version, "old");
}

TEST(LensUninitialised, CachedOperationsRefuseAndWriteNothing) {
    sensor_test::TempDeviceRoot root;
    platform_sim::resetIsp();
    platform_sim::setIspRange(kIsp, 49, listRange(0, {10, 20}));
    platform_sim::setIspValue(kIsp, 49, 10);

    ISensorController fresh;
    EXPECT_EQ(fresh.setWhiteMode(1), 0);
    EXPECT_EQ(fresh.setIRSwitch(0), 0);
    EXPECT_EQ(fresh.setWhiteSwitch(0), 0);
    EXPECT_EQ(fresh.setShutterValue(1), 0);
    EXPECT_EQ(fresh.shutterUp(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(root.host("/mnt/mtd/code/config_file")));
    platform_sim::resetIsp();
}

}  // namespace
