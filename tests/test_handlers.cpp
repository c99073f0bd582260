// ISP command handlers and the video notification:
// - notifications name the controller's channel (channel 1 on the thermal device) and pass the
//   module's verdict; without a module they succeed;
// - WDR: (2370, 0), (2368, v), ISP call, (2370, 1); hidden WDR is kept off;
// - capture offset goes to the ISP before the module, anti-shake after, panorama to the module
// only;
// - the execution-status query answers 1 or 0;
// - mirror and beaway exchange 1 and 2 while beaway is on; the cache keeps the user's values;
// - the day/night handlers send whole records completed from the scheme in force.
#include <gtest/gtest.h>

#include "support/EngineSupport.h"

using namespace sensor_test;
using Note = RecordingVideoModule::Note;

namespace {

const std::string kAssertFailed = "   ~~~Assertion failed.\n";

class HandlerTest : public EngineTest {
  protected:
    HandlerTest() { enterScheme(0); }
};

TEST_F(HandlerTest, NotificationCarriesChannelKeyValueAndTheModuleVerdict) {
    c.m_nCameraID = 3;
    EXPECT_EQ(c.notifyToVideo(34, 5), 0);
    video.result = 9;
    EXPECT_EQ(c.notifyToVideo(35, 6), 9);
    EXPECT_EQ(video.notes, (std::vector<Note>{{3, 34, 5}, {3, 35, 6}}));
}

TEST_F(HandlerTest, NotificationWithoutModuleSucceeds) {
    c.setVideoStreamModule(nullptr);
    EXPECT_EQ(c.notifyToVideo(34, 5), 0);
    EXPECT_EQ(apply({{KEY_PANO_ID, 3}}), 0);
    EXPECT_EQ(apply({{KEY_WDR_MODE, 1}}), 0);
    EXPECT_EQ(apply({{KEY_ANTI_SHAKE_SWITCH, 1}}), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2368, 0, {1}}, {2416, 0, {1}}}));
}

TEST_F(HandlerTest, ThermalDeviceNotifiesChannelOneWhileTheSensorIsChannelTwo) {
    c.m_objMachineInfo.setDeviceType(DeviceType::THERMAL_DEVICE);
    c.setChannelID(1);
    ASSERT_EQ(c.m_nCameraID, 2);
    EXPECT_EQ(apply({{KEY_CAP_OFF_ADJ_H_CUR, 4}}), 0);
    EXPECT_EQ(video.notes, (std::vector<Note>{{1, 2436, 4}}));
    EXPECT_EQ(platform_sim::ispCalls().at(0).channel, 1);
}

TEST_F(HandlerTest, WdrChangeIsBracketedWithTheIspCallBeforeTheClosingNote) {
    EXPECT_EQ(apply({{KEY_WDR_MODE, 1}}), 0);
    EXPECT_EQ(video.notes, (std::vector<Note>{{1, 2370, 0}, {1, 2368, 1}, {1, 2370, 1}}));
    EXPECT_EQ(video.ispCallsBefore, (std::vector<size_t>{0, 0, 1}));
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2368, 0, {1}}}));
    EXPECT_EQ(cached(0, KEY_WDR_MODE), 1);
}

TEST_F(HandlerTest, HiddenWdrIsCachedAsOffAndSentNowhere) {
    c.setShowWDRFalg(false);
    setCached(0, KEY_WDR_MODE, 1);
    EXPECT_EQ(apply({{KEY_WDR_MODE, 2}}), 0);
    EXPECT_TRUE(video.notes.empty());
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_EQ(cached(0, KEY_WDR_MODE), 0);
}

TEST_F(HandlerTest, WdrReturnsTheModuleVerdictNotTheIsps) {
    video.refuseKey = KEY_WDR_MODE;
    video.result = -9;
    s32 value = 1;
    EXPECT_EQ(c.doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value), -9);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2368, 0, {1}}}));
    EXPECT_EQ(video.notes.size(), 3u);
}

TEST_F(HandlerTest, WdrIspFailureIsReportedAndTheBracketStillCloses) {
    platform_sim::setIspResult(0, KEY_WDR_MODE, IA_CMD_OPT_SET, -1);
    s32 value = 1;
    int result = -1;
    const std::string out =
        captureStdout([&] { result = c.doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(countOf(out, "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)" + kAssertFailed), 1u);
    EXPECT_EQ(video.notes.back(), (Note{1, 2370, 1}));
}

TEST_F(HandlerTest, CaptureOffsetGoesToTheIspThenTheModule) {
    video.result = 4;
    s32 value = 7;
    EXPECT_EQ(c.doImageAdjust(KEY_CAP_OFF_ADJ_DIRECTION, IA_CMD_OPT_SET, &value), 4);
    EXPECT_EQ(video.ispCallsBefore, (std::vector<size_t>{1}));
    EXPECT_EQ(video.notes, (std::vector<Note>{{1, 2432, 7}}));

    platform_sim::setIspResult(0, KEY_CAP_OFF_ADJ_V_CUR, IA_CMD_OPT_SET, -1);
    const std::string out =
        captureStdout([&] { c.doImageAdjust(KEY_CAP_OFF_ADJ_V_CUR, IA_CMD_OPT_SET, &value); });
    EXPECT_EQ(countOf(out, "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)" + kAssertFailed), 1u);
    EXPECT_EQ(video.notes.back(), (Note{1, 2439, 7}));
}

TEST_F(HandlerTest, AntiShakeGoesToTheModuleThenTheIsp) {
    platform_sim::setIspResult(0, KEY_ANTI_SHAKE_SWITCH, IA_CMD_OPT_SET, -6);
    video.result = 3;
    s32 value = 1;
    int result = 0;
    const std::string out =
        captureStdout([&] { result = c.doDIS(KEY_ANTI_SHAKE_SWITCH, IA_CMD_OPT_SET, &value); });
    EXPECT_EQ(result, -6);
    EXPECT_EQ(video.ispCallsBefore, (std::vector<size_t>{0}));
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2416, 0, {1}}}));
    EXPECT_EQ(countOf(out, "SNS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)" + kAssertFailed),
              1u);
}

TEST_F(HandlerTest, PanoramaKeysGoToTheModuleOnly) {
    EXPECT_EQ(apply({{KEY_PANO_ID, 2}}), 0);
    video.result = -1;
    s32 value = 5;
    int result = -1;
    const std::string out = captureStdout(
        [&] { result = c.doIaCmd_PanoTuning(KEY_PANO_YAW_3, IA_CMD_OPT_SET, &value); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(countOf(out, "SNS_SUCCESS == notifyToVideo(nKey, nVal)" + kAssertFailed), 1u);
    EXPECT_EQ(video.notes, (std::vector<Note>{{1, 9005, 2}, {1, 9302, 5}}));
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(HandlerTest, ExecStatusAnswersOneWhenReadAndZeroWhenTheIspFails) {
    showTraces();
    platform_sim::setIspExecStatus(0, KEY_AUTO_FOCUS_ONCE, 3);
    int status = -1;
    int result = 0;
    const std::string out =
        captureStdout([&] { result = c.getCmdExecStatus(KEY_AUTO_FOCUS_ONCE, status); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{1539, 4, {3}}}));
    EXPECT_NE(out.find("=================  get exec status cmd(0x603)       value(3)   "
                       "======================\n"),
              std::string::npos);

    removeSignFile();
    platform_sim::setIspResult(0, KEY_AUTO_FOCUS_ONCE, IA_CMD_OPT_GET_EXEC_STATUS, -1);
    EXPECT_EQ(c.getCmdExecStatus(KEY_AUTO_FOCUS_ONCE, status), 0);
}

TEST_F(HandlerTest, MirrorSentIsExchangedWhileBeawayIsOnAndCachedAsSet) {
    const struct {
        s32 mirror;
        s32 beaway;
        s32 sent;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {1, 1, 2}, {2, 1, 1},
                 {0, 1, 0}, {3, 1, 3}, {1, 7, 2}, {2, 7, 1}};
    for (const auto& want : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << want.mirror << " beaway " << want.beaway);
        platform_sim::clearIspCalls();
        video.notes.clear();
        setCached(0, KEY_MIRROR, 9);
        setCached(0, KEY_BEAWAY, want.beaway);
        EXPECT_EQ(apply({{KEY_MIRROR, want.mirror}}), 0);
        EXPECT_EQ(video.notes, (std::vector<Note>{{1, 2384, want.sent}}));
        EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2384, 0, {want.sent}}}));
        EXPECT_EQ(cached(0, KEY_MIRROR), want.mirror);
    }
}

TEST_F(HandlerTest, BeawayTellsTheModuleTheMirrorItMakesEffective) {
    const struct {
        s32 cachedMirror;
        s32 beaway;
        s32 mirrorNoted;
    } cases[] = {{2, 1, 1}, {1, 1, 2}, {2, 0, 2}, {3, 4, 3}};
    for (const auto& want : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mirror " << want.cachedMirror << " beaway " << want.beaway);
        platform_sim::clearIspCalls();
        video.notes.clear();
        setCached(0, KEY_MIRROR, want.cachedMirror);
        setCached(0, KEY_BEAWAY, 9);
        EXPECT_EQ(apply({{KEY_BEAWAY, want.beaway}}), 0);
        EXPECT_EQ(video.notes,
                  (std::vector<Note>{{1, 2384, want.mirrorNoted}, {1, 2385, want.beaway}}));
        EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2385, 0, {want.beaway}}}));
        EXPECT_EQ(cached(0, KEY_BEAWAY), want.beaway);
    }
}

TEST_F(HandlerTest, HiddenBeawayIsCachedAsOffAndSentNowhere) {
    c.setShowBeawayFalg(false);
    setCached(0, KEY_BEAWAY, 1);
    EXPECT_EQ(apply({{KEY_BEAWAY, 1}, {KEY_BEAWAY, 2}}), 0);
    EXPECT_EQ(cached(0, KEY_BEAWAY), 0);
    EXPECT_TRUE(video.notes.empty());
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(HandlerTest, NoExchangeBeforeAnySchemeIsInForce) {
    setCached(0, KEY_BEAWAY, 1);
    enterScheme(-1);
    s32 mirror = 1;
    EXPECT_EQ(c.doMirror(KEY_MIRROR, IA_CMD_OPT_SET, &mirror), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{2384, 0, {1}}}));
}

TEST_F(HandlerTest, DayNightRecordsCombineTheNewValueWithTheSchemeInForce) {
    // Factory: 145 = 50, 146 = 40, 154 = 3; 149 = 18, 150 = 0, 151 = 6, 152 = 0.
    const struct {
        u32 key;
        s32 value;
        std::vector<s32> record;
    } cases[] = {
        {KEY_DTN_THR, 60, {60, 40, 3}},       {KEY_NTD_THR, 45, {50, 45, 3}},
        {KEY_DN_SENSITIVITY, 5, {50, 40, 5}}, {KEY_NTD_M, 30, {18, 0, 6, 30}},
        {KEY_DTN_H, 20, {20, 0, 6, 0}},       {KEY_NTD_H, 7, {18, 0, 7, 0}},
    };
    for (const auto& want : cases) {
        SCOPED_TRACE(want.key);
        platform_sim::clearIspCalls();
        EXPECT_EQ(apply({{want.key, want.value}}, false), 0);
        EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{want.key, 0, want.record}}));
    }
}

TEST_F(HandlerTest, EachRecordOfAListCarriesTheValuesAppliedSoFar) {
    EXPECT_EQ(apply({{KEY_DTN_THR, 60}, {KEY_NTD_THR, 45}}), 0);
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{145, 0, {60, 40, 3}}, {146, 0, {60, 45, 3}}}));
}

TEST_F(HandlerTest, DayNightTracesShowTheSchemeAndTheRecordAsSent) {
    showTraces();
    const std::string out = captureStdout([&] {
        apply({{KEY_DTN_THR, 60}, {KEY_NTD_M, 30}}, false);
    });
    EXPECT_NE(out.find("m_nCurScheme(0) dn_thr_st.d2n_thr(60) dn_thr_st.n2d_thr(40)  "
                       "dn_thr_st.dn_sensitivity(3)\n"),
              std::string::npos);
    EXPECT_NE(out.find("m_nCurScheme(0) dn_time_st.d2n_hour(18) dn_time_st.d2n_min(0) "
                       "dn_time_st.n2d_hour(6) dn_time_st.n2d_min(30) \n"),
              std::string::npos);
}

TEST_F(HandlerTest, WhileReloadingARefusedThresholdDoesNotStopTheList) {
    c.m_nFlags.fetch_or(ISensorController::reloading_flag);
    platform_sim::setIspResult(0, KEY_DTN_THR, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(apply({{KEY_DTN_THR, 60}, {KEY_BRIGHTNESS, 7}}), 0);
    EXPECT_EQ(cached(0, KEY_BRIGHTNESS), 7);

    platform_sim::setIspResult(0, KEY_NTD_M, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(apply({{KEY_NTD_M, 30}, {KEY_BRIGHTNESS, 8}}), -static_cast<int>(KEY_NTD_M));
    EXPECT_EQ(cached(0, KEY_BRIGHTNESS), 7);
}

}  // namespace
