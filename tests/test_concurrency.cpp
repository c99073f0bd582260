// The host's threads and the scheduler on two channels at once:
// - parameters (text and KeyVal forms), scheme switches, mode changes and a reset while the
//   worker follows a toggling day/night state on every pass: no call deadlocks, the ISP ends
//   up holding the scheme in force, and each scheme's cache holds what was last set in it;
// - uinit joins a worker that switches on every pass;
// - init and uinit while host threads keep calling every kind of operation (parameters, texts,
//   schemes, saving, style, lens, settings): nothing is used after it was released, and a
//   torn-down channel answers each operation's failure value;
// - four uinit calls at once tear the channel down once, and init brings it back working.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "support/LifeSupport.h"

namespace sensor_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunTime = 2s;
constexpr auto kJoinBound = 30s;
constexpr int kMaxSteps = 1000000;  // no host loop runs longer than this
// Keys the host threads and the scheme switches touch; each reaches the ISP unchanged.
constexpr u32 kPlainKeys[] = {KEY_BRIGHTNESS, KEY_SATURATION, KEY_CONTRAST, KEY_MAX_SHUTTER,
                              KEY_METER_AREA};

class ConcurrencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_sim::resetIsp();
        platform_sim::setSleepScale(0.001);  // a pass every millisecond
        writeSmallDevice();
        // Day/night mode; the night scheme differs in two keys.
        const auto day = withValue(smallStyleSet(), KEY_SCHEME_MODE, 2);
        const auto night = withValue(withValue(day, KEY_BRIGHTNESS, 90), KEY_SATURATION, 70);
        for (int channel : {1, 2}) {
            writeKeyValFile(schemeFile(0, channel == 2), day);
            writeKeyValFile(schemeFile(1, channel == 2), night);
        }
        writeVersionFile(8);
        for (int i = 0; i < 2; ++i) {
            controllers[i].setChannelID(i + 1);
            controllers[i].init(moduleConfigure("(max_scheme=2)"));
        }
    }
    void TearDown() override {
        for (auto& c : controllers) c.uinit();
        platform_sim::setSleepScale(1);
    }

    // Runs the bodies on threads of their own until `stop`, then joins them; a thread that has
    // not ended within the bound is a deadlock, and the process cannot go on.
    void runTogether(const std::vector<std::function<void()>>& bodies) {
        std::vector<std::future<void>> running;
        running.reserve(bodies.size());
        for (const auto& body : bodies) running.push_back(std::async(std::launch::async, body));
        std::this_thread::sleep_for(kRunTime);
        stop = true;
        for (auto& f : running) {
            if (f.wait_for(kJoinBound) != std::future_status::ready) {
                ADD_FAILURE() << "a thread did not end: deadlock";
                std::_Exit(1);
            }
        }
    }

    // Repeats step(i) with i = 0, 1, ... until the run ends.
    std::function<void()> loop(const std::function<void(int)>& step) {
        return [this, step] {
            for (int i = 0; !stop && i < kMaxSteps; ++i) {
                step(i);
                std::this_thread::sleep_for(200us);
            }
        };
    }

    // Waits for every future within the bound; a call that has not returned is a deadlock.
    static void joinAll(std::vector<std::future<void>>& running) {
        for (auto& f : running) {
            if (f.wait_for(kJoinBound) != std::future_status::ready) {
                ADD_FAILURE() << "a thread did not end: deadlock";
                std::_Exit(1);
            }
        }
    }

    TempDeviceRoot root;
    std::array<ISensorController, 2> controllers;
    std::atomic<bool> stop{false};
};

TEST_F(ConcurrencyTest, HostAndSchedulerNeverInterleave) {
    std::array<std::atomic<int>, 2> lastContrast{};
    std::vector<std::function<void()>> bodies;
    for (int i = 0; i < 2; ++i) {
        ISensorController& c = controllers[i];
        bodies.push_back(
            loop([i](int n) { platform_sim::setIspValue(i, IA_CMD_UI_DN_STATE, (n / 3) % 2); }));
        bodies.push_back(loop([&c, &last = lastContrast[i]](int n) {
            if (c.setParameter(KEY_CONTRAST, n, true) == 0) last = n;
        }));
        // The KeyVal form, as a host calls it, against the worker's switches.
        bodies.push_back(loop([&c](int n) {
            KeyVal pair{KEY_METER_AREA, n % 3};
            c.setParameters(&pair, 1, true);
        }));
        bodies.push_back(loop([&c](int n) { c.setParamScheme(n % 2); }));
        bodies.push_back(loop([&c](int n) {
            if (n % 20 == 0) c.setParamMode((n / 20) % 2);
        }));
    }
    bodies.push_back([this] {
        std::this_thread::sleep_for(kRunTime / 2);
        controllers[0].resetParameters();
    });

    captureStdout([&] { runTogether(bodies); });

    for (int i = 0; i < 2; ++i) {
        ISensorController& c = controllers[i];
        ASSERT_TRUE(c.setParamMode(0));  // the worker switches no more
        EXPECT_EQ(c.m_nFlags.load(), u32(ISensorController::initialized_flag)) << i;
        int inForce = -1;
        c.getParamScheme(inForce);
        ASSERT_GE(inForce, 0);
        for (u32 key : kPlainKeys) {
            s32 isp = 0;
            EXPECT_TRUE(platform_sim::getIspValue(i, key, isp)) << i << " " << key;
            EXPECT_EQ(isp, valueOf(setOf(c, inForce), key)) << i << " " << key;
        }
        const int last = lastContrast[i];
        EXPECT_TRUE(valueOf(setOf(c, 0), KEY_CONTRAST) == last ||
                    valueOf(setOf(c, 1), KEY_CONTRAST) == last)
            << i << " " << last;

        captureStdout([&] {
            for (int s = 0; s < 2; ++s) {
                c.setParamScheme(s);
                c.setParameter(KEY_CONTRAST, 1000 + s, true);
            }
        });
        EXPECT_EQ(valueOf(setOf(c, 0), KEY_CONTRAST), 1000) << i;
        EXPECT_EQ(valueOf(setOf(c, 1), KEY_CONTRAST), 1001) << i;
    }
}

TEST_F(ConcurrencyTest, UinitJoinsAWorkerThatSwitchesOnEveryPass) {
    auto toggle = [this](int channel) {
        return loop(
            [channel](int n) { platform_sim::setIspValue(channel, IA_CMD_UI_DN_STATE, n % 2); });
    };
    const std::vector<std::function<void()>> bodies = {
        toggle(0), toggle(1), [this] {
            std::this_thread::sleep_for(kRunTime / 2);
            for (auto& c : controllers) c.uinit();
        }};

    captureStdout([&] { runTogether(bodies); });

    for (auto& c : controllers) {
        EXPECT_EQ(c.getSensorStatus(), 0);
        EXPECT_FALSE(c.m_pSensorThread->isRunning());
    }
}

// One host thread per kind of operation, each counting the calls it made.
struct HostThreads {
    explicit HostThreads(ISensorController& c)
        : operations{
              [&c](int n) { c.setParameter(KEY_CONTRAST, n, true); },
              [&c](int n) {
                  KeyVal pair{KEY_SATURATION, n};
                  c.setParameters(&pair, 1, true);
              },
              [&c](int n) { c.setParameters("(34," + std::to_string(n) + ")", true); },
              [&c](int) {
                  int value = 0;
                  c.getParameter(KEY_BRIGHTNESS, value);
              },
              [&c](int) {
                  std::string ids;
                  c.getParameters("(34,2337)", ids);
              },
              [&c](int) {
                  std::string all;
                  c.getAllParameters(all);
              },
              [&c](int) { c.restore(KEY_BRIGHTNESS); },
              [&c](int n) { c.setParamScheme(n % 2); },
              [&c](int) { c.resetToLastParameters(); },
              [&c](int) { c.flush(); },
              [&c](int) { c.getUIStyleFile(); },
              [&c](int) {
                  int scheme = 0;
                  c.getParamScheme(scheme);
                  c.getSensorType();
              },
              [&c](int n) {
                  SensorZoomFocusParam zoomFocus;
                  zoomFocus.setZoomSpeed(n);
                  c.setSensorZoomFocusParam(zoomFocus);
                  c.setShowWDRFalg(true);
              },
              [&c](int n) {
                  c.zoomIn();
                  int position = 0;
                  c.getShutterValue(position);
                  c.setIRSwitch(n % 2);
              },
              [&c](int) {
                  int state = 0;
                  c.getDNState(state);
                  c.getCmdExecStatus(KEY_BRIGHTNESS, state);
                  std::string check = "(1,2,3)";
                  c.SensorCheck(check);
              },
          },
          calls(operations.size()) {}

    // Until every thread has made `more` further calls; false when one did not within the bound.
    bool advance(int more) {
        std::vector<int> from;
        for (const auto& n : calls) from.push_back(n.load());
        return eventually([&] {
            for (size_t i = 0; i < calls.size(); ++i) {
                if (calls[i].load() < from[i] + more) return false;
            }
            return true;
        });
    }

    std::vector<std::function<void(int)>> operations;
    std::vector<std::atomic<int>> calls;
};

// What a torn-down channel answers: each operation's failure or nothing-to-do value.
void expectTornDown(ISensorController& c) {
    EXPECT_EQ(c.getSensorStatus(), 0);
    EXPECT_EQ(c.setParameter(KEY_CONTRAST, 1, true), -1);
    KeyVal pair{KEY_SATURATION, 1};
    EXPECT_EQ(c.setParameters(&pair, 1, true), -1);
    EXPECT_EQ(c.setParameters("(34,1)", true), -1);
    std::string all = "old";
    EXPECT_FALSE(c.getAllParameters(all));
    EXPECT_EQ(c.restore(KEY_BRIGHTNESS), -1);
    EXPECT_FALSE(c.setParamScheme(0));
    EXPECT_TRUE(c.resetToLastParameters());
    EXPECT_EQ(c.flush(), SNS_SUCCESS);
    EXPECT_TRUE(c.getUIStyleFile().empty());
}

TEST_F(ConcurrencyTest, InitAndUinitWhileHostThreadsOperate) {
    ISensorController& c = controllers[0];
    HostThreads hosts(c);
    std::vector<std::future<void>> running;
    running.reserve(hosts.operations.size() + 1);
    for (size_t i = 0; i < hosts.operations.size(); ++i) {
        running.push_back(std::async(std::launch::async, [this, &hosts, i] {
            for (int n = 0; !stop && n < kMaxSteps; ++n) {
                hosts.operations[i](n);
                ++hosts.calls[i];
                std::this_thread::sleep_for(100us);
            }
        }));
    }
    running.push_back(std::async(std::launch::async, loop([](int n) {
                                     platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, n % 2);
                                 })));

    captureStdout([&] {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            EXPECT_TRUE(hosts.advance(3));
            c.uinit();
            EXPECT_TRUE(hosts.advance(3));
            expectTornDown(c);
            EXPECT_TRUE(c.init(moduleConfigure("(max_scheme=2)")));
            EXPECT_EQ(c.getSensorStatus(), 1);
        }
        EXPECT_TRUE(hosts.advance(3));
        stop = true;
        joinAll(running);
    });

    ASSERT_TRUE(c.setParamMode(0));  // the worker switches no more
    EXPECT_EQ(c.m_nFlags.load(), u32(ISensorController::initialized_flag));
    EXPECT_TRUE(c.m_pSensorThread->isRunning());
    captureStdout([&] { EXPECT_EQ(c.setParameter(KEY_CONTRAST, 5, true), 0); });
    s32 isp = 0;
    EXPECT_TRUE(platform_sim::getIspValue(0, KEY_CONTRAST, isp));
    EXPECT_EQ(isp, 5);
}

TEST_F(ConcurrencyTest, FourUinitsAtOnceTearDownOnce) {
    ISensorController& c = controllers[0];
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        std::vector<std::future<void>> calls;
        calls.reserve(4);
        for (int t = 0; t < 4; ++t) {
            calls.push_back(std::async(std::launch::async, [&] {
                ++ready;
                while (ready.load() < 4) std::this_thread::yield();
                c.uinit();
            }));
        }
        joinAll(calls);

        EXPECT_EQ(c.m_nFlags.load(), 0u);
        EXPECT_FALSE(c.m_pSensorThread->isRunning());
        EXPECT_EQ(c.m_ppUserKeyVal, nullptr);
        EXPECT_EQ(c.m_pKeyCmdMap, nullptr);
        const std::string out =
            captureStdout([&] { EXPECT_TRUE(c.init(moduleConfigure("(max_scheme=2)"))); });
        EXPECT_EQ(out.find(kAssertionFailed), std::string::npos) << out;
    }

    // The worker started by the last init follows the day/night state.
    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);
    EXPECT_TRUE(eventually([&] {
        int scheme = -1;
        c.getParamScheme(scheme);
        return scheme == 1;
    }));
}

}  // namespace
}  // namespace sensor_test
