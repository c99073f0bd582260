// The scheme scheduler: the daily windows and their check, the passes in day/night and in
// time-schedule mode, what stops or postpones a switch, the LPR branches, and the worker
// thread following the day/night state.
#include <gtest/gtest.h>

#include <thread>

#include "lock/PassClaim.h"
#include "support/LifeSupport.h"

namespace sensor_test {
namespace {

constexpr u32 kSchemes = 4;

class SchedulerTest : public ::testing::Test {
  protected:
    explicit SchedulerTest(const std::vector<KeyVal>& factory = smallStyleSet())
        : prepared(factory, kSchemes), c(*prepared) {}

    void SetUp() override {
        platform_sim::resetIsp();
        platform_sim::setSleepScale(0);
        platform_sim::setClock(12, 0);
    }
    void TearDown() override {
        platform_sim::setSleepScale(1);
        platform_sim::useSystemClock();
    }

    void setWindow(u32 scheme, int startHour, int startMin, int endHour, int endMin) {
        c.setKeyValToCache(scheme, KEY_SCHEME_START_HOUR, startHour, true);
        c.setKeyValToCache(scheme, KEY_SCHEME_START_MIN, startMin, true);
        c.setKeyValToCache(scheme, KEY_SCHEME_END_HOUR, endHour, true);
        c.setKeyValToCache(scheme, KEY_SCHEME_END_MIN, endMin, true);
    }
    // Scheme mode of every set (1 time schedule, 2 day/night), as init finds it stored.
    void schemeMode(int mode) {
        for (u32 s = 0; s <= kSchemes; ++s) c.setKeyValToCache(s, KEY_SCHEME_MODE, mode, true);
        c.m_bTimedScheme = mode == 1;
        c.m_bDNScheme = mode == 2;
    }
    // One pass; the scheme in force afterwards.
    int pass() {
        c.sensorThread();
        return c.m_nCurScheme;
    }
    // Scheme `scheme` in force with the ISP holding its values, the call log empty.
    void enter(int scheme) {
        c.switch_to(scheme, false);
        platform_sim::clearIspCalls();
    }
    void nightIs(bool night) { platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, night ? 1 : 0); }

    TempDeviceRoot root;
    PreparedController prepared;
    ISensorController& c;
};

struct WindowCase {
    const char* name;
    int hour, minute;
    int scheme, schedule;
};

class SchedulerWindowTest : public SchedulerTest,
                            public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SchedulerWindowTest, Scheme2FromEightToSixOnly) {
    const WindowCase& t = GetParam();
    setWindow(2, 8, 0, 18, 0);
    platform_sim::setClock(t.hour, t.minute);

    int nScheme = -7;
    int nSchedule = -7;
    EXPECT_EQ(c.judgeCurScheme(nScheme, nSchedule), 0);
    EXPECT_EQ(nScheme, t.scheme);
    EXPECT_EQ(nSchedule, t.schedule);

    schemeMode(1);
    EXPECT_EQ(pass(), t.scheme);
}

INSTANTIATE_TEST_SUITE_P(Clock, SchedulerWindowTest,
                         ::testing::Values(WindowCase{"At0759", 7, 59, 0, 0},
                                           WindowCase{"At0800", 8, 0, 2, 1},
                                           WindowCase{"At1759", 17, 59, 2, 1},
                                           WindowCase{"At1800", 18, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, OverlappingWindowsChooseTheLowerScheme) {
    setWindow(3, 8, 0, 10, 0);
    setWindow(1, 7, 0, 12, 0);
    platform_sim::setClock(9, 0);
    int nScheme = -1;
    int nSchedule = 0;
    c.judgeCurScheme(nScheme, nSchedule);
    EXPECT_EQ(nScheme, 1);
    EXPECT_EQ(nSchedule, 1);
}

TEST_F(SchedulerTest, WindowPastMidnightNeverMatches) {
    setWindow(1, 22, 0, 6, 0);
    for (auto [hour, minute] : {std::pair{23, 0}, {5, 0}, {22, 0}}) {
        platform_sim::setClock(hour, minute);
        int nScheme = -1;
        int nSchedule = -1;
        c.judgeCurScheme(nScheme, nSchedule);
        EXPECT_EQ(nScheme, 0) << hour;
        EXPECT_EQ(nSchedule, 0) << hour;
    }
}

TEST_F(SchedulerTest, FactorySetWindowIsNotSearched) {
    setWindow(kSchemes, 0, 0, 24, 0);
    int nScheme = -1;
    int nSchedule = -1;
    c.judgeCurScheme(nScheme, nSchedule);
    EXPECT_EQ(nScheme, 0);
    EXPECT_EQ(nSchedule, 0);
}

struct CheckCase {
    const char* name;
    int startHour, startMin, endHour, endMin;
    int code;
    const char* trace;
};

class SchedulerCheckTest : public SchedulerTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SchedulerCheckTest, WindowOfTheSchemeInForce) {
    const CheckCase& t = GetParam();
    setWindow(1, t.startHour, t.startMin, t.endHour, t.endMin);
    c.m_nCurScheme = 1;
    writeSignFile("6");
    const std::string out = captureStdout([&] { EXPECT_EQ(c.paramCheck(), t.code); });
    removeSignFile();
    EXPECT_NE(out.find(t.trace), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SchedulerCheckTest,
    ::testing::Values(
        CheckCase{"Day", 8, 0, 18, 0, 0, ""}, CheckCase{"WholeDay", 0, 0, 24, 0, 0, ""},
        CheckCase{"StartAt2500", 25, 0, 26, 0, 505, "failed!!!! nParamSchemeStartTime(2500)\n"},
        CheckCase{"EndAt2401", 8, 0, 24, 1, 506, "failed!!!! nParamSchemeEndTime(2401)\n"},
        CheckCase{"PastMidnight", 22, 0, 6, 0, 507,
                  "failed!!!! nParamSchemeStartTime(2200) nParamSchemeEndTime(600)\n"},
        CheckCase{"Empty", 8, 0, 8, 0, 507,
                  "failed!!!! nParamSchemeStartTime(800) nParamSchemeEndTime(800)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, NoSchemeInForceHasNoValidWindow) {
    EXPECT_EQ(c.m_nCurScheme, -1);
    EXPECT_EQ(c.paramCheck(), 507);
}

// Sets of fewer than the five scheme keys carry no window.
class ShortSetSchedulerTest : public SchedulerTest {
  protected:
    ShortSetSchedulerTest() : SchedulerTest({{8000, 1}, {8001, 0}, {8002, 0}}) {}
};

TEST_F(ShortSetSchedulerTest, SetWithoutWindowNeverMatchesAndFailsTheCheck) {
    int nScheme = -1;
    int nSchedule = -1;
    c.judgeCurScheme(nScheme, nSchedule);
    EXPECT_EQ(nScheme, 0);
    EXPECT_EQ(nSchedule, 0);
    c.m_nCurScheme = 1;
    EXPECT_EQ(c.paramCheck(), 507);
    schemeMode(1);
    EXPECT_EQ(pass(), 0);
}

TEST_F(SchedulerTest, DayNightPassSendsOnlyWhatDiffers) {
    c.setKeyValToCache(1, KEY_BRIGHTNESS, 90, true);
    schemeMode(2);
    enter(0);

    nightIs(true);
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(ispSets(), (std::vector<std::pair<u32, s32>>{{KEY_BRIGHTNESS, 90}}));

    platform_sim::clearIspCalls();
    EXPECT_EQ(pass(), 1);
    EXPECT_TRUE(ispSets().empty());

    nightIs(false);
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(ispSets(), (std::vector<std::pair<u32, s32>>{{KEY_BRIGHTNESS, 50}}));
}

TEST_F(SchedulerTest, UnreadableDayNightStateCountsAsDay) {
    schemeMode(2);
    enter(1);
    nightIs(true);
    platform_sim::setIspResult(0, IA_CMD_UI_DN_STATE, IA_CMD_OPT_GET, -1);
    int state = 5;
    EXPECT_EQ(c.getDNState(state), 0);
    EXPECT_EQ(pass(), 0);
}

TEST_F(SchedulerTest, ParamMode0StopsSwitching) {
    schemeMode(2);
    enter(0);
    nightIs(true);
    ASSERT_TRUE(c.setParamMode(0));
    EXPECT_EQ(pass(), 0);
    EXPECT_TRUE(ispSets().empty());
    ASSERT_TRUE(c.setParamMode(1));
    EXPECT_EQ(pass(), 1);
}

TEST_F(SchedulerTest, NoSchemeModeNoSwitch) {
    setWindow(2, 0, 0, 24, 0);
    nightIs(true);
    enter(0);
    EXPECT_EQ(pass(), 0);
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(SchedulerTest, HostSchemeIsReplacedByTheScheduleUnlessModeIs0) {
    setWindow(2, 8, 0, 18, 0);
    schemeMode(1);
    ASSERT_TRUE(c.setParamScheme(1));
    EXPECT_EQ(pass(), 2);

    ASSERT_TRUE(c.setParamMode(0));
    ASSERT_TRUE(c.setParamScheme(1));
    EXPECT_EQ(pass(), 1);
}

struct BusyCase {
    const char* name;
    u32 flag;  // busy bit raised, or 0 for the controller held by a host operation
};

class SchedulerBusyTest : public SchedulerTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(SchedulerBusyTest, BusyControllerLeavesTheSwitchToALaterPass) {
    const u32 flag = GetParam().flag;
    schemeMode(2);
    enter(0);
    nightIs(true);

    if (flag != 0) {
        c.m_nFlags.fetch_or(flag);
        EXPECT_EQ(pass(), 0);
        c.m_nFlags.fetch_and(~flag);
    } else {
        // A host operation holds the controller, as its lock takes it.
        sensor::lock::claimForHost(c.m_objMutex);
        c.m_objMutex.Lock(__FILE__, __LINE__);
        std::thread worker([&] { c.sensorThread(); });
        worker.join();
        c.m_objMutex.Unlock(__FILE__, __LINE__);
        sensor::lock::releaseForHost(c.m_objMutex);
        EXPECT_EQ(c.m_nCurScheme, 0);
    }
    EXPECT_TRUE(ispSets().empty());
    EXPECT_EQ(pass(), 1);
}

INSTANTIATE_TEST_SUITE_P(Reasons, SchedulerBusyTest,
                         ::testing::Values(BusyCase{"Resetting", ISensorController::resetting_flag},
                                           BusyCase{"Reloading", ISensorController::reloading_flag},
                                           BusyCase{"Switching", ISensorController::switching_flag},
                                           BusyCase{"MutexHeld", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A licence-plate device in time-schedule mode: scheme 1 from 08:00 to 18:00, brighter than
// scheme 0; both with day/night mode 1.
class LprSchedulerTest : public SchedulerTest {
  protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        c.m_bLprDevice = true;
        schemeMode(1);
        setWindow(1, 8, 0, 18, 0);
        c.setKeyValToCache(1, KEY_BRIGHTNESS, 90, true);
    }
    std::vector<KeyVal> scheme(u32 s) { return setOf(c, s); }
    std::vector<std::pair<u32, s32>> withDayNightOff(u32 s) {
        return imageKeysOf(withValue(scheme(s), KEY_DN_MODE, 0));
    }
};

TEST_F(LprSchedulerTest, FirstPassAfterConstructionActsOutsideEveryWindow) {
    platform_sim::setClock(19, 0);
    enter(0);
    ASSERT_EQ(c.m_nLastSchedule, 255);
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(ispSets(), withDayNightOff(0));
    EXPECT_EQ(c.m_nLastSchedule, 0);
}

TEST_F(LprSchedulerTest, EnteringAWindowSendsEveryKeyOfItsScheme) {
    platform_sim::setClock(19, 0);
    pass();
    platform_sim::clearIspCalls();

    platform_sim::setClock(9, 0);
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(ispSets(), imageKeysOf(scheme(1)));
    EXPECT_EQ(c.m_nLastSchedule, 1);
}

TEST_F(LprSchedulerTest, InsideAWindowAHostSwitchIsUndoneByAnOrdinarySwitch) {
    platform_sim::setClock(9, 0);
    pass();
    enter(0);

    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(ispSets(), (std::vector<std::pair<u32, s32>>{{KEY_BRIGHTNESS, 90}}));

    platform_sim::clearIspCalls();
    EXPECT_EQ(pass(), 1);
    EXPECT_TRUE(ispSets().empty());
}

TEST_F(LprSchedulerTest, OutsideEveryWindowTheDayNightStateChoosesWithDayNightModeOff) {
    platform_sim::setClock(9, 0);
    pass();
    platform_sim::clearIspCalls();
    platform_sim::setClock(19, 0);
    nightIs(true);

    EXPECT_EQ(pass(), 1);  // just left the window: applied again
    EXPECT_EQ(ispSets(), withDayNightOff(1));
    EXPECT_EQ(valueOf(scheme(1), KEY_DN_MODE), 1);  // the cache keeps the scheme's own mode
    EXPECT_EQ(c.m_nLastSchedule, 0);

    platform_sim::clearIspCalls();
    EXPECT_EQ(pass(), 1);
    EXPECT_TRUE(ispSets().empty());

    nightIs(false);
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(ispSets(), withDayNightOff(0));
}

// The host's sequence on the small device, with scheme 0 stored in day/night mode.
class SchedulerWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_sim::resetIsp();
        writeSmallDevice();
        const auto mode2 = withValue(smallStyleSet(), KEY_SCHEME_MODE, 2);
        writeKeyValFile(schemeFile(0), mode2);
        writeKeyValFile(schemeFile(1), withValue(mode2, KEY_BRIGHTNESS, 90));
        writeVersionFile(8);
    }
    void TearDown() override { c.uinit(); }

    int inForce() {
        int scheme = -1;
        c.getParamScheme(scheme);
        return scheme;
    }

    TempDeviceRoot root;
    ISensorController c;
};

TEST_F(SchedulerWorkerTest, WorkerFollowsTheDayNightStateWithinAPassOrTwo) {
    // Real one-second passes, here only: init's own pass, then the worker's.
    platform_sim::setSleepScale(1);
    c.init(moduleConfigure("(max_scheme=2)"));
    ASSERT_EQ(inForce(), 0);

    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);
    EXPECT_TRUE(eventually([&] { return inForce() == 1; }, std::chrono::seconds(5)));
    s32 brightness = 0;
    EXPECT_TRUE(platform_sim::getIspValue(0, KEY_BRIGHTNESS, brightness));
    EXPECT_EQ(brightness, 90);

    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 0);
    EXPECT_TRUE(eventually([&] { return inForce() == 0; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace sensor_test
