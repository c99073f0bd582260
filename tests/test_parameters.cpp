// Parameter application (setParameters on a KeyVal list):
// - values the cache already holds are skipped with a trace; applied ones are traced and stored;
// - the scheme mode spreads from scheme 0; the scheme timing keys are only stored;
// - channel 2 handles mirror, anti-shake and two thermal keys by direct calls;
// - day/night keys are shared between schemes 0 and 1 while schemes follow day and night;
// - one key of each light-type pair is live, and both slots follow it; the cached light type is
//   read for every pair past the scheme and channel-2 keys;
// - any handler failure stops the list with minus the key; -1, -4, -5 are traced as errors;
// - a key without row is reported and sent as its own command (fatal with the switch on), its
//   value the first word of a buffer that holds the command's whole record;
// - the list ends with one line end on standard output, and an empty list prints only that;
// - before init and after uinit the list is refused with -1 and nothing reaches the ISP.
#include <gtest/gtest.h>

#include "support/EngineSupport.h"

using namespace sensor_test;
using Note = RecordingVideoModule::Note;

namespace {

class ParamTest : public EngineTest {
  protected:
    ParamTest() { enterScheme(0); }
};

TEST_F(ParamTest, ListEqualToTheCacheSendsNothing) {
    showTraces();
    std::vector<KeyVal> list = engineFactory();
    int result = -1;
    const std::string out = captureStdout([&] { result = apply(list); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_EQ(countOf(out, "is newest, m_nFlags.switching_flag(0)"), list.size());
    EXPECT_NE(out.find("\33[0m\33[0mignore, (34,50) is newest, m_nFlags.switching_flag(0), "
                       "m_nLastScheme(-1), m_nCurScheme(0)!!!\n\33[0m"),
              std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(ParamTest, EmptyListPrintsOnlyTheLineEndWhateverTheLevel) {
    for (const char* level : {"", "-1", "7"}) {
        SCOPED_TRACE(level);
        if (*level != '\0') writeSignFile(level);
        int result = -1;
        EXPECT_EQ(captureStdout([&] { result = c.setParameters(nullptr, 0, true); }), "\n");
        EXPECT_EQ(result, 0);
    }
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(ParamTest, AppliedPairIsTracedSentAndStored) {
    showTraces();
    const std::string out = captureStdout([&] { EXPECT_EQ(apply({{KEY_BRIGHTNESS, 7}}), 0); });
    EXPECT_NE(out.find("\33[0m\33[31m====================== set KEY_BRIGHTNESS (34,7) "
                       "func:&ISensorController::doIaCmd ia_cmd:34 =====================\n\33[0m"),
              std::string::npos);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {7}}}));
    EXPECT_EQ(cached(0, KEY_BRIGHTNESS), 7);
}

TEST_F(ParamTest, WithoutCacheEveryPairIsSentAndNothingStored) {
    EXPECT_EQ(apply({{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 9}}, false), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {50}}, {2337, 0, {9}}}));
    EXPECT_EQ(cached(0, KEY_SATURATION), 50);
}

TEST_F(ParamTest, SchemeModeInSchemeZeroSetsTheFlagsAndSpreads) {
    const struct {
        s32 value;
        bool timed;
        bool dayNight;
        s32 spread;
    } cases[] = {
        {1, true, false, 1}, {2, false, true, 2}, {3, false, false, 0}, {0, false, false, 0}};
    for (const auto& want : cases) {
        SCOPED_TRACE(want.value);
        EXPECT_EQ(apply({{KEY_SCHEME_MODE, want.value}}), 0);
        EXPECT_EQ(c.m_bTimedScheme, want.timed);
        EXPECT_EQ(c.m_bDNScheme, want.dayNight);
        EXPECT_EQ(cached(0, KEY_SCHEME_MODE), want.value);
        for (u32 s = 1; s < 4; ++s) EXPECT_EQ(cached(s, KEY_SCHEME_MODE), want.spread);
        EXPECT_EQ(cached(4, KEY_SCHEME_MODE), 0);  // the factory set keeps its own
    }
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(ParamTest, SchemeModeInAnotherSchemeIsOnlyStored) {
    enterScheme(2);
    c.m_bTimedScheme = true;
    EXPECT_EQ(apply({{KEY_SCHEME_MODE, 2}}), 0);
    EXPECT_TRUE(c.m_bTimedScheme);
    EXPECT_FALSE(c.m_bDNScheme);
    EXPECT_EQ(cached(2, KEY_SCHEME_MODE), 2);
    EXPECT_EQ(cached(1, KEY_SCHEME_MODE), 0);
}

TEST_F(ParamTest, SchemeTimingKeysAreOnlyStored) {
    EXPECT_EQ(apply({{KEY_SCHEME_START_HOUR, 5},
                     {KEY_SCHEME_START_MIN, 6},
                     {KEY_SCHEME_END_HOUR, 7},
                     {KEY_SCHEME_END_MIN, 8},
                     {KEY_EMPTY1, 1},
                     {KEY_EMPTY2, 2}}),
              0);
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_EQ(cached(0, KEY_SCHEME_START_HOUR), 5);
    EXPECT_EQ(cached(0, KEY_SCHEME_END_MIN), 8);
    EXPECT_EQ(cached(0, KEY_EMPTY2), 2);
}

class ChannelTwoParamTest : public EngineTest {
  protected:
    ChannelTwoParamTest() : EngineTest(engineFactory(), 4, 2) { enterScheme(0); }
};

TEST_F(ChannelTwoParamTest, MirrorFailureDoesNotStopTheList) {
    platform_sim::setIspResult(1, KEY_MIRROR, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(apply({{KEY_MIRROR, 1}, {KEY_BRIGHTNESS, 7}}), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2384, 0, {1}}, {34, 0, {7}}}));
    EXPECT_EQ(cached(0, KEY_MIRROR), 1);
    EXPECT_EQ(cached(0, KEY_BRIGHTNESS), 7);
}

TEST_F(ChannelTwoParamTest, AntiShakeAndThermalKeysGoStraightToTheirTargets) {
    platform_sim::setIspResult(1, KEY_ANTI_SHAKE_SWITCH, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(apply({{KEY_ANTI_SHAKE_SWITCH, 1},
                     {KEY_NONE_COLOR_MODE, 3},
                     {KEY_TEMPERATURE_STRIP_SWITCH, 1}}),
              0);
    EXPECT_EQ(video.notes, (std::vector<Note>{{2, 2416, 1}, {2, 8201, 3}, {2, 8217, 1}}));
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2416, 0, {1}}}));
    EXPECT_EQ(cached(0, KEY_NONE_COLOR_MODE), 3);
}

TEST_F(ParamTest, OnChannelOneMirrorGoesThroughTheMapAndAFailureStops) {
    platform_sim::setIspResult(0, KEY_MIRROR, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(apply({{KEY_MIRROR, 1}, {KEY_BRIGHTNESS, 7}}), -static_cast<int>(KEY_MIRROR));
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2384, 0, {1}}}));
    EXPECT_EQ(cached(0, KEY_MIRROR), 0);
    EXPECT_EQ(apply({{KEY_NONE_COLOR_MODE, 3}}), 0);
    EXPECT_EQ(video.notes, (std::vector<Note>{{1, 2384, 1}}));
    EXPECT_EQ(ispCallSummary().back(), (CallSummary{8201, 0, {3}}));
}

TEST_F(ParamTest, AnyHandlerFailureStopsTheListAndOnlySomeAreTraced) {
    const struct {
        int ispResult;
        bool traced;
    } cases[] = {{-1, true}, {-4, true}, {-5, true}, {-2, false}, {-3, false}, {7, false}};
    for (const auto& want : cases) {
        SCOPED_TRACE(want.ispResult);
        showTraces();
        platform_sim::resetIsp();
        platform_sim::setIspResult(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, want.ispResult);
        int result = 0;
        const std::string out = captureStdout([&] {
            result = apply({{KEY_SATURATION, 9}, {KEY_BRIGHTNESS, 7}, {KEY_DN_MODE, 1}});
        });
        EXPECT_EQ(result, -34);
        EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2337, 0, {9}}, {34, 0, {7}}}));
        EXPECT_EQ(cached(0, KEY_SATURATION), 9);
        EXPECT_EQ(cached(0, KEY_BRIGHTNESS), 50);
        EXPECT_EQ(cached(0, KEY_DN_MODE), 0);
        const std::string errTrace =
            "set KEY_BRIGHTNESS (34,7) func:&ISensorController::doIaCmd "
            "ia_cmd:34 ~~~failed ia_ret=" +
            std::to_string(want.ispResult) + "\n";
        const size_t traces = want.traced ? 1 : 0;
        EXPECT_EQ(countOf(out, "[sensor err] file:ISensorController.cpp"), traces);
        EXPECT_EQ(countOf(out, errTrace), traces);
        setCached(0, KEY_SATURATION, 50);
    }
}

TEST_F(ParamTest, DayNightKeysAreSharedByTheDayAndNightSchemes) {
    c.m_bDNScheme = true;
    EXPECT_EQ(apply({{KEY_DTN_THR, 60}, {KEY_DN_MODE, 2}}), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{145, 0, {60, 40, 3}}, {144, 0, {2}}}));
    EXPECT_EQ(cached(1, KEY_DTN_THR), 60);
    EXPECT_EQ(cached(1, KEY_DN_MODE), 2);

    enterScheme(1);
    platform_sim::clearIspCalls();
    EXPECT_EQ(apply({{KEY_NTD_THR, 30}, {KEY_BRIGHTNESS, 7}}), 0);
    EXPECT_EQ(apply({{KEY_NTD_THR, 31}}, false), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {7}}}));
    EXPECT_EQ(cached(1, KEY_NTD_THR), 30);
    EXPECT_EQ(cached(0, KEY_NTD_THR), 40);
}

TEST_F(ParamTest, DayNightKeysAreAppliedInEverySchemeOtherwise) {
    enterScheme(1);
    EXPECT_EQ(apply({{KEY_DTN_THR, 60}}), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{145, 0, {60, 40, 3}}}));
    EXPECT_EQ(cached(2, KEY_DTN_THR), 50);
}

TEST_F(ParamTest, OneKeyOfEachLightTypePairIsLiveAndUpdatesBothSlots) {
    const struct {
        s32 lightType;
        u32 key;
        bool cache;
        u32 ispCmd;  // 0: nothing sent
        s32 base;    // cached base key afterwards (starts at 0)
        s32 intelligent;
        u32 baseKey;
        u32 intelligentKey;
    } cases[] = {
        {0, KEY_IR_MODE, true, 161, 5, 5, KEY_IR_MODE, KEY_IR_MODE_INTELL},
        {0, KEY_IR_MODE, false, 161, 0, 5, KEY_IR_MODE, KEY_IR_MODE_INTELL},
        {0, KEY_IR_MODE_INTELL, true, 0, 0, 0, KEY_IR_MODE, KEY_IR_MODE_INTELL},
        {2, KEY_IR_MODE, true, 0, 0, 0, KEY_IR_MODE, KEY_IR_MODE_INTELL},
        {2, KEY_IR_MODE_INTELL, true, 161, 5, 5, KEY_IR_MODE, KEY_IR_MODE_INTELL},
        {2, KEY_IR_MODE_INTELL, false, 161, 5, 0, KEY_IR_MODE, KEY_IR_MODE_INTELL},
        {1, KEY_WHITE_MODE, true, 169, 5, 5, KEY_WHITE_MODE, KEY_WHITE_MODE_INTELL},
        {2, KEY_WHITE_MODE_INTELL, true, 169, 5, 5, KEY_WHITE_MODE, KEY_WHITE_MODE_INTELL},
        {2, KEY_WHITE_MODE, false, 0, 0, 0, KEY_WHITE_MODE, KEY_WHITE_MODE_INTELL},
    };
    for (const auto& want : cases) {
        SCOPED_TRACE(testing::Message() << "light type " << want.lightType << " key " << want.key
                                        << " cache " << want.cache);
        platform_sim::clearIspCalls();
        setCached(0, KEY_LIGHT_TYPE, want.lightType);
        setCached(0, want.baseKey, 0);
        setCached(0, want.intelligentKey, 0);
        EXPECT_EQ(apply({{want.key, 5}}, want.cache), 0);
        const auto expected = want.ispCmd == 0 ? std::vector<CallSummary>{}
                                               : std::vector<CallSummary>{{want.ispCmd, 0, {5}}};
        EXPECT_EQ(ispCallSummary(), expected);
        EXPECT_EQ(cached(0, want.baseKey), want.base);
        EXPECT_EQ(cached(0, want.intelligentKey), want.intelligent);
    }
}

TEST_F(ParamTest, AFailedIntelligentKeyReportsItsBaseKey) {
    setCached(0, KEY_LIGHT_TYPE, 2);
    platform_sim::setIspResult(0, KEY_IR_MODE, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(apply({{KEY_IR_MODE_INTELL, 5}}), -static_cast<int>(KEY_IR_MODE));
}

TEST_F(ParamTest, KeyWithoutRowIsReportedThenSentAsItsOwnCommand) {
    const std::string quiet = captureStdout([&] { EXPECT_EQ(apply({{5555, 3}}), 0); });
    EXPECT_NE(quiet.find("-1 != findFromKeyCmdMap(m_pKeyCmdMap, nKey, stKeyCmdTmp)   "
                         "~~~Assertion failed.\n"),
              std::string::npos);
    EXPECT_NE(quiet.find("\33[0m\33[31mp_pKeyval[0].key(5555)\33[0m"), std::string::npos);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{5555, 0, {3}}}));

    showTraces();
    const std::string traced = captureStdout([&] { apply({{5555, 4}}); });
    EXPECT_NE(traced.find("\33[0m\33[32mnot find (5555) \n\33[0m"), std::string::npos);
    EXPECT_NE(traced.find("set unknow key (5555,4) func:ISensorController::doIaCmd ia_cmd:5555 "),
              std::string::npos);
}

// The sensor check takes a four-word record: sent as its own command, the value goes out as the
// first word of a zeroed record, not with the next pair's words behind it.
TEST_F(ParamTest, KeyWithoutRowNamingARecordCommandSendsItsValueAsTheFirstWord) {
    captureStdout([&] {
        EXPECT_EQ(apply({{IA_CMD_UI_SENSOR_CHECK, 1}, {KEY_BRIGHTNESS, 77}}), 0);
    });
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{IA_CMD_UI_SENSOR_CHECK, 0, {1, 0, 0, 0}},
                                                          {KEY_BRIGHTNESS, 0, {77}}}));
    EXPECT_EQ(cached(0, KEY_BRIGHTNESS), 77);
}

TEST_F(ParamTest, KeyWithoutRowAbortsWithTheAssertionSwitchOn) {
    writeSignFile("1", "1");
    EXPECT_DEATH(apply({{5555, 3}}), "bRet");
}

TEST_F(ParamTest, StoreRefusalIsTracedOnlyForAKeyOutsideTheSet) {
    showTraces();
    // KEY_CONTRAST has a row but no entry in the set.
    const std::string missing = captureStdout([&] { EXPECT_EQ(apply({{KEY_CONTRAST, 5}}), 0); });
    EXPECT_NE(missing.find("[sensor dbg] file:ISensorController.cpp"), std::string::npos);
    EXPECT_NE(missing.find("SET_KEY_VAL FAILED, m_nCurScheme(0), p_pKeyval[0].key(2353), "
                           "p_pKeyval[0].value(5),  maybe jixin\n"),
              std::string::npos);

    enterScheme(4);  // the factory set
    const std::string factory = captureStdout([&] { EXPECT_EQ(apply({{KEY_BRIGHTNESS, 7}}), 0); });
    EXPECT_EQ(factory.find("SET_KEY_VAL FAILED"), std::string::npos);
    EXPECT_EQ(cached(4, KEY_BRIGHTNESS), 50);
    EXPECT_EQ(ispCallSummary().back(), (CallSummary{34, 0, {7}}));
}

TEST_F(ParamTest, HandlerMayOverwriteTheCallersValue) {
    c.setShowWDRFalg(false);
    std::vector<KeyVal> list = {{KEY_WDR_MODE, 2}};
    EXPECT_EQ(c.setParameters(list.data(), 1, true), 0);
    EXPECT_EQ(list[0].value, 0);
    EXPECT_EQ(cached(0, KEY_WDR_MODE), 0);
}

TEST_F(ParamTest, WithNoSchemeInForceNothingIsStored) {
    enterScheme(-1);
    EXPECT_EQ(apply({{KEY_IR_MODE, 4}, {KEY_BRIGHTNESS, 7}}), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{161, 0, {4}}, {34, 0, {7}}}));
    for (u32 s = 0; s <= 4; ++s) {
        EXPECT_EQ(cached(s, KEY_IR_MODE_INTELL), 0);
        EXPECT_EQ(cached(s, KEY_BRIGHTNESS), 50);
    }
}

TEST_F(ParamTest, TheLightTypeIsReadForEveryPairPastTheSchemeKeys) {
    enterScheme(-1);
    showTraces();
    const std::string out = captureStdout([&] {
        EXPECT_EQ(apply({{KEY_BRIGHTNESS, 7}, {KEY_SCHEME_START_HOUR, 3}, {KEY_IR_MODE, 4}}, false),
                  0);
    });
    // Brightness and the infrared mode read it, the stored-only key does not.
    EXPECT_EQ(countOf(out, "can not find val, invalid sheme(-1) \n"), 2u);
}

TEST(ParamBeforeInit, RefusedBeforeInitAndAfterUinitWithNothingSent) {
    TempDeviceRoot root;
    platform_sim::resetIsp();
    std::vector<KeyVal> list = {{KEY_IR_MODE, 4}, {KEY_SCHEME_MODE, 1}, {170, 1}};
    ISensorController fresh;
    captureStdout([&] { EXPECT_EQ(fresh.setParameters(list.data(), 3, true), -1); });
    PreparedController torn(engineFactory());
    torn.release();
    captureStdout([&] { EXPECT_EQ(torn->setParameters(list.data(), 3, false), -1); });
    EXPECT_TRUE(ispCallSummary().empty());
    EXPECT_EQ(list[0].value, 4);
}

}  // namespace
