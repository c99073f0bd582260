// Scheme switching and the host's scheme and mode operations:
// - the first switch sends every key, later switches only the keys that differ, a switch to
//   the scheme in force nothing; one-shot actions of the set are not replayed;
// - handlers see the new scheme and switching_flag during a switch, which clears after it;
// - a failure in the set is reported and the new scheme stays in force;
// - the factory set may be switched to; indexes outside 0 .. nSchemeSum are refused;
// - LPR_switch_to sends the whole set with the day/night mode 0 and leaves the cache alone;
// - scheme and mode changes wait while a switch, reset or reload runs, and hold the mutex;
//   switch_to itself takes no lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "support/EngineSupport.h"

using namespace sensor_test;

namespace {

const std::string kAssertFailed = "   ~~~Assertion failed.\n";

// The commands the ISP receives when the whole engine factory set is applied on channel 1 with
// light type 0: not the scheme keys, the inactive light keys, the one-shot action or the
// panorama key (video only).
const std::vector<u32> kFactoryCommands = {34,  2337, 144, 145,  146,  154,  149,  150,  151, 152,
                                           224, 161,  169, 2368, 2384, 2385, 2416, 8201, 2436};

std::vector<u32> ispCommands() {
    std::vector<u32> commands;
    for (const auto& call : platform_sim::ispCalls()) commands.push_back(call.cmd);
    return commands;
}

class SchemeTest : public EngineTest {
  protected:
    SchemeTest() { platform_sim::setSleepScale(0.001); }
    ~SchemeTest() override { platform_sim::setSleepScale(1); }

    int scheme() {
        int s = -2;
        EXPECT_EQ(c.getParamScheme(s), 1);
        return s;
    }
};

TEST_F(SchemeTest, FirstSwitchSendsEveryKey) {
    EXPECT_TRUE(c.setParamScheme(0));
    EXPECT_EQ(ispCommands(), kFactoryCommands);
    EXPECT_EQ(scheme(), 0);
    EXPECT_EQ(c.m_nLastScheme, -1);
}

TEST_F(SchemeTest, SwitchToTheSchemeInForceSendsNothing) {
    ASSERT_TRUE(c.setParamScheme(0));
    platform_sim::clearIspCalls();
    showTraces();
    const std::string out = captureStdout([&] { EXPECT_TRUE(c.setParamScheme(0)); });
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_NE(out.find("[sensor dbg] file:ISensorController.cpp fun:switch_to line:"),
              std::string::npos);
    EXPECT_NE(out.find("switch_to(): 0 -> 0\n"), std::string::npos);
}

TEST_F(SchemeTest, SwitchSendsOnlyTheKeysThatDiffer) {
    ASSERT_TRUE(c.setParamScheme(0));
    setCached(1, KEY_BRIGHTNESS, 70);
    setCached(1, KEY_NTD_M, 30);
    platform_sim::clearIspCalls();
    EXPECT_TRUE(c.setParamScheme(1));
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{34, 0, {70}}, {152, 0, {18, 0, 6, 30}}}));
    EXPECT_EQ(scheme(), 1);
    EXPECT_EQ(c.m_nLastScheme, 0);
    EXPECT_EQ(cached(0, KEY_BRIGHTNESS), 50);
    EXPECT_EQ(cached(1, KEY_BRIGHTNESS), 70);
}

TEST_F(SchemeTest, OneShotActionsOfTheSetAreNotReplayed) {
    ASSERT_TRUE(c.setParamScheme(0));
    setCached(1, KEY_AUTO_FOCUS_ONCE, 1);
    platform_sim::clearIspCalls();
    showTraces();
    const std::string out = captureStdout([&] { c.setParamScheme(1); });
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_EQ(countOf(out, "ignored auto focus once !!!\n"), 1u);
    // The host's own request goes through once no switch runs.
    EXPECT_EQ(apply({{KEY_AUTO_FOCUS_ONCE, 1}}, false), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{1539, 0, {1}}}));
}

// Notes the switch state each notification finds.
class SwitchWatcher : public RecordingVideoModule {
  public:
    explicit SwitchWatcher(const ISensorController& c) : m_c(c) {}
    int notifySensorParam(int channel, int key, int value) const override {
        switching.push_back((m_c.m_nFlags.load() & ISensorController::switching_flag) != 0);
        schemes.push_back(m_c.m_nCurScheme);
        return RecordingVideoModule::notifySensorParam(channel, key, value);
    }
    mutable std::vector<bool> switching;
    mutable std::vector<int> schemes;

  private:
    const ISensorController& m_c;
};

TEST_F(SchemeTest, HandlersSeeTheNewSchemeWhileSwitching) {
    SwitchWatcher watcher(c);
    c.setVideoStreamModule(&watcher);
    ASSERT_TRUE(c.setParamScheme(0));
    setCached(2, KEY_CAP_OFF_ADJ_H_CUR, 3);
    watcher.switching.clear();
    watcher.schemes.clear();
    ASSERT_TRUE(c.setParamScheme(2));
    EXPECT_EQ(watcher.switching, std::vector<bool>{true});
    EXPECT_EQ(watcher.schemes, std::vector<int>{2});
    EXPECT_EQ(c.m_nFlags.load() & ISensorController::switching_flag, 0u);
}

TEST_F(SchemeTest, ApplyAllSendsEveryKeyAgain) {
    ASSERT_TRUE(c.setParamScheme(0));
    platform_sim::clearIspCalls();
    EXPECT_EQ(c.switch_to(0, true), 0);
    EXPECT_EQ(ispCommands(), kFactoryCommands);
    EXPECT_EQ(c.m_nFlags.load() & ISensorController::switching_flag, 0u);
}

TEST_F(SchemeTest, FailureInTheSetIsReportedAndTheSchemeStaysInForce) {
    ASSERT_TRUE(c.setParamScheme(0));
    setCached(1, KEY_BRIGHTNESS, 70);
    setCached(1, KEY_SATURATION, 70);
    setCached(1, KEY_DN_MODE, 1);
    platform_sim::setIspResult(0, KEY_SATURATION, IA_CMD_OPT_SET, -1);
    platform_sim::clearIspCalls();
    bool switched = false;
    const std::string out = captureStdout([&] { switched = c.setParamScheme(1); });
    EXPECT_TRUE(switched);
    EXPECT_EQ(ispCommands(), (std::vector<u32>{34, 2337}));
    EXPECT_NE(out.find("SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], "
                       "m_nKeyValSum, true)" +
                       kAssertFailed),
              std::string::npos);
    EXPECT_NE(
        out.find("m_nCurScheme(1) m_nKeyValSum(" + std::to_string(engineFactory().size()) + ")\n"),
        std::string::npos);
    EXPECT_EQ(scheme(), 1);
}

TEST_F(SchemeTest, TheFactorySetCanBeSwitchedToWithoutStoring) {
    ASSERT_TRUE(c.setParamScheme(0));
    setCached(4, KEY_BRIGHTNESS, 77);
    platform_sim::clearIspCalls();
    showTraces();
    const std::string out = captureStdout([&] { EXPECT_TRUE(c.setParamScheme(4)); });
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {77}}}));
    EXPECT_EQ(out.find("SET_KEY_VAL FAILED"), std::string::npos);
    EXPECT_EQ(scheme(), 4);
}

TEST_F(SchemeTest, IndexOutsideTheSetsIsReportedAndNotSwitchedTo) {
    ASSERT_TRUE(c.setParamScheme(1));
    platform_sim::clearIspCalls();
    for (int index : {-1, 5}) {
        SCOPED_TRACE(index);
        bool switched = true;
        const std::string out = captureStdout([&] { switched = c.setParamScheme(index); });
        EXPECT_FALSE(switched);
        EXPECT_NE(
            out.find("p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum" + kAssertFailed),
            std::string::npos);
        EXPECT_NE(out.find("p_nScheme(" + std::to_string(index) + ")\n"), std::string::npos);
    }
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_EQ(scheme(), 1);
}

TEST_F(SchemeTest, LprSwitchSendsTheWholeSetInTheDayModeAndLeavesTheCache) {
    ASSERT_TRUE(c.setParamScheme(0));
    setCached(1, KEY_DN_MODE, 2);
    platform_sim::clearIspCalls();
    showTraces();
    const std::string out = captureStdout([&] { EXPECT_EQ(c.LPR_switch_to(1), 0); });
    EXPECT_EQ(ispCommands(), kFactoryCommands);
    const auto calls = ispCallSummary();
    EXPECT_EQ(calls.at(2), (CallSummary{144, 0, {0}}));
    EXPECT_EQ(scheme(), 1);
    EXPECT_EQ(cached(1, KEY_DN_MODE), 2);
    EXPECT_EQ(out.find("switch_to()"), std::string::npos);
    EXPECT_EQ(c.m_nFlags.load() & ISensorController::switching_flag, 0u);
}

TEST_F(SchemeTest, SchemeAndModeChangesWaitWhileBusy) {
    const struct {
        const char* name;
        std::function<bool(ISensorController&)> change;
        std::function<bool(ISensorController&)> done;
    } cases[] = {
        {"scheme", [](ISensorController& c) { return c.setParamScheme(0); },
         [](ISensorController& c) { return c.m_nCurScheme == 0; }},
        {"mode", [](ISensorController& c) { return c.setParamMode(0); },
         [](ISensorController& c) { return c.m_nParamMode == 0; }},
    };
    for (u32 busy : {ISensorController::resetting_flag, ISensorController::reloading_flag,
                     ISensorController::switching_flag}) {
        for (const auto& op : cases) {
            SCOPED_TRACE(testing::Message() << op.name << " busy " << busy);
            enterScheme(-1);
            c.m_nParamMode = 1;
            c.m_nFlags.fetch_or(busy);
            std::atomic<bool> returned{false};
            std::thread host([&] {
                EXPECT_TRUE(op.change(c));
                returned = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(returned.load());
            c.m_nFlags.fetch_and(~busy);
            host.join();
            EXPECT_TRUE(op.done(c));
        }
    }
}

TEST_F(SchemeTest, HostSchemeOperationsHoldTheControllerMutex) {
    const std::function<void(ISensorController&)> operations[] = {
        [](ISensorController& c) { c.setParamScheme(0); },
        [](ISensorController& c) {
            int s;
            c.getParamScheme(s);
        },
        [](ISensorController& c) { c.setParamMode(1); },
        [](ISensorController& c) {
            int m;
            c.getParamMode(m);
        },
    };
    for (size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        c.m_objMutex.Lock(__FILE__, __LINE__);
        std::atomic<bool> returned{false};
        std::thread host([&] {
            operations[i](c);
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load());
        c.m_objMutex.Unlock(__FILE__, __LINE__);
        host.join();
    }
}

TEST_F(SchemeTest, SwitchesTakeNoLock) {
    // The scheduler holds the mutex while it switches.
    c.m_objMutex.Lock(__FILE__, __LINE__);
    auto switched = std::async(std::launch::async, [&] {
        c.switch_to(1, false);
        c.LPR_switch_to(0);
        return true;
    });
    EXPECT_EQ(switched.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    c.m_objMutex.Unlock(__FILE__, __LINE__);
    EXPECT_TRUE(switched.get());
    EXPECT_EQ(scheme(), 0);
}

TEST_F(SchemeTest, InvalidModeIsReportedAndStored) {
    const struct {
        int mode;
        bool reported;
    } cases[] = {{2, true}, {-1, true}, {0, false}, {1, false}};
    for (const auto& want : cases) {
        SCOPED_TRACE(want.mode);
        bool set = false;
        const std::string out = captureStdout([&] { set = c.setParamMode(want.mode); });
        EXPECT_TRUE(set);
        const size_t reports = want.reported ? 1 : 0;
        EXPECT_EQ(countOf(out, "0 == p_nMode || 1 == p_nMode" + kAssertFailed), reports);
        EXPECT_EQ(countOf(out, "p_nMode(" + std::to_string(want.mode) + ")\n"), reports);
        int mode = -9;
        EXPECT_EQ(c.getParamMode(mode), 1);
        EXPECT_EQ(mode, want.mode);
    }
}

TEST(SchemeBeforeInit, AnswersWithoutSwitching) {
    TempDeviceRoot root;
    platform_sim::resetIsp();
    ISensorController fresh;
    int scheme = 0;
    int mode = 0;
    EXPECT_EQ(fresh.getParamScheme(scheme), 1);
    EXPECT_EQ(scheme, -1);
    EXPECT_EQ(fresh.getParamMode(mode), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_FALSE(fresh.setParamScheme(0));
    EXPECT_EQ(fresh.switch_to(0, false), 0);
    EXPECT_EQ(fresh.LPR_switch_to(0), 0);
    EXPECT_EQ(fresh.m_nCurScheme, -1);
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

}  // namespace
