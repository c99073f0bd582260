// The host's threads and the scheduler on two channels at once: parameters, scheme switches,
// mode changes and a reset while the worker follows a toggling day/night state on every pass.
// No call deadlocks, the ISP always ends up holding the scheme in force, and each scheme's
// cache holds what was last set in it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "support/LifeSupport.h"

namespace sensor_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunTime = 2s;
constexpr auto kJoinBound = 30s;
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
            for (int i = 0; !stop; ++i) {
                step(i);
                std::this_thread::sleep_for(200us);
            }
        };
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

}  // namespace
}  // namespace sensor_test
