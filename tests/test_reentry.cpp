// A video-stream module that calls back into the controller from the calls the controller makes
// with its mutex held (the stream query and the notifications of init, the notifications of a
// host's set and of the worker's scheduled switch): no call waits for its own thread. A read
// answers from the state as it stands; a change is refused with its failure value and one report,
// and reaches neither the cache nor the ISP. Every scenario runs on a thread of its own with a time
// bound: a call that has not returned by then is a deadlock, and the process cannot go on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/LifeSupport.h"

namespace sensor_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 30s;

// Runs `body` on a thread of its own; a body that has not ended within the bound is a deadlock.
void withinBound(const std::function<void()>& body) {
    std::future<void> running = std::async(std::launch::async, body);
    if (running.wait_for(kBound) != std::future_status::ready) {
        ADD_FAILURE() << "a call did not return: deadlock";
        std::_Exit(1);
    }
    running.get();
}

// What the module's calls back into the controller answered.
struct Answers {
    bool read = false;     // getParameter
    int value = -1;        // the value it read
    int scheme = -2;       // getParamScheme
    bool style = false;    // getUIStyleFile gave a document
    int set = 0;           // setParameter
    int flushed = 0;       // flush
    bool switched = true;  // setParamScheme
    // How many calls of the controller the module answered so far; raised last, so that a thread
    // that sees it raised sees the answers.
    std::atomic<int> calls{0};
};

// A video-stream module that, on each of the controller's calls, reads and tries to change the
// controller it belongs to.
class CallingBackModule : public VideoStreamModule {
  public:
    int notifySensorParam(int /*channel*/, int key, int /*value*/) const override {
        if (key == static_cast<int>(watchedKey)) callBack();
        return 0;
    }
    int getAVStreamParams(int /*channel*/, std::vector<AVStreamParam>& /*streams*/) const override {
        if (onStreams) callBack();
        return 0;
    }

    ISensorController* controller = nullptr;
    u32 watchedKey = KEY_MIRROR;
    bool onStreams = false;
    mutable Answers answers;

  private:
    void callBack() const {
        ISensorController& c = *controller;
        answers.read = c.getParameter(KEY_BRIGHTNESS, answers.value);
        c.getParamScheme(answers.scheme);
        answers.style = !c.getUIStyleFile().empty();
        answers.set = c.setParameter(KEY_BRIGHTNESS, 77, true);
        answers.flushed = c.flush();
        answers.switched = c.setParamScheme(1);
        ++answers.calls;
    }
};

class ReentryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_sim::resetIsp();
        platform_sim::setSleepScale(0.01);
        auto items = withValue(smallStyleSet(), KEY_BRIGHTNESS, 55);
        items.push_back({KEY_MIRROR, 0});
        writeSmallDevice({.items = items});
        module.controller = &c;
        c.setVideoStreamModule(&module);
    }
    void TearDown() override {
        platform_sim::setSleepScale(1);
        c.uinit();
    }

    // The refused changes left no trace: the cache holds 55 and the ISP never got 77.
    void expectChangesRefused(const std::string& out) {
        const Answers& a = module.answers;
        EXPECT_TRUE(a.read);
        EXPECT_EQ(a.value, 55);
        EXPECT_EQ(a.set, -1);
        EXPECT_EQ(a.flushed, -1);
        EXPECT_FALSE(a.switched);
        EXPECT_NE(out.find("!sensor::lock::heldByThisThread(m_objMutex)   ~~~Assertion failed."),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("setParameter called on the thread that holds the controller"),
                  std::string::npos)
            << out;
        int cached = 0;
        EXPECT_TRUE(c.getParameter(KEY_BRIGHTNESS, cached));
        EXPECT_EQ(cached, 55);
        for (const auto& call : platform_sim::ispCalls()) {
            EXPECT_FALSE(call.cmd == KEY_BRIGHTNESS && !call.words.empty() && call.words[0] == 77);
        }
    }

    TempDeviceRoot root;
    ISensorController c;
    CallingBackModule module;
};

TEST_F(ReentryTest, StreamQueryOfInitCallsBack) {
    module.onStreams = true;
    std::string out;
    withinBound([&] {
        out = captureStdout([&] { EXPECT_TRUE(c.init(moduleConfigure("(max_scheme=4)"))); });
    });

    ASSERT_GE(module.answers.calls, 1);
    EXPECT_EQ(module.answers.scheme, 0);
    EXPECT_TRUE(module.answers.style);
    expectChangesRefused(out);
    // The channel came up whole and takes changes from the host again.
    EXPECT_EQ(c.getSensorStatus(), 1);
    EXPECT_EQ(c.setParameter(KEY_BRIGHTNESS, 60, true), 0);
}

TEST_F(ReentryTest, NotificationOfAHostSetCallsBack) {
    captureStdout([&] { c.init(moduleConfigure("(max_scheme=4)")); });
    platform_sim::clearIspCalls();
    module.answers.calls = 0;
    std::string out;
    withinBound(
        [&] { out = captureStdout([&] { EXPECT_EQ(c.setParameter(KEY_MIRROR, 1, true), 0); }); });

    ASSERT_GE(module.answers.calls, 1);
    EXPECT_EQ(module.answers.scheme, 0);
    expectChangesRefused(out);
    int mirror = 0;
    EXPECT_TRUE(c.getParameter(KEY_MIRROR, mirror));
    EXPECT_EQ(mirror, 1);
}

// The worker's scheduled switch notifies on the worker's thread, which holds the mutex for its
// pass: the module's calls answer there too, and the scheme the schedule chose is in force.
TEST_F(ReentryTest, NotificationOfTheWorkersSwitchCallsBack) {
    const auto day = withValue(withValue(smallStyleSet(), KEY_BRIGHTNESS, 55), KEY_SCHEME_MODE, 2);
    auto withMirror = [](std::vector<KeyVal> set, s32 mirror) {
        set.push_back({KEY_MIRROR, mirror});
        return set;
    };
    writeKeyValFile(schemeFile(0), withMirror(day, 0));
    writeKeyValFile(schemeFile(1), withMirror(withValue(day, KEY_SATURATION, 70), 1));
    writeVersionFile(8);
    platform_sim::setSleepScale(0.001);
    captureStdout([&] { c.init(moduleConfigure("(max_scheme=2)")); });
    platform_sim::clearIspCalls();
    module.answers.calls = 0;

    std::string out;
    withinBound([&] {
        out = captureStdout([&] {
            platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);  // night: scheme 1
            for (int i = 0; i < 3000 && module.answers.calls == 0; ++i) {
                std::this_thread::sleep_for(1ms);
            }
        });
    });

    ASSERT_GE(module.answers.calls, 1);
    expectChangesRefused(out);
    int scheme = -1;
    c.getParamScheme(scheme);
    EXPECT_EQ(scheme, 1);
}

}  // namespace
}  // namespace sensor_test
