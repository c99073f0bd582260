// The callable wrapper and its reference-counted pointer: shared targets, release of the last
// copy, the construction errors, and the scheduler pass bound into a callable.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/TestSupport.h"
#include "support/function.h"

namespace {

// Counts how often any instance is destroyed.
class CountingTarget : public function_obj_base<int> {
  public:
    ~CountingTarget() override { ++destroyed; }
    int operator()() override { return 42; }
    static inline int destroyed = 0;
};

size_t registered() {
    return RefCountManager::getInstance()->size();
}

int seven() {
    return 7;
}

// Runs make() expecting a QxRuntimeError; returns (standard output, error message).
template <typename F>
std::pair<std::string, std::string> errorOf(F&& make) {
    std::string message = "<nothing thrown>";
    std::string printed = sensor_test::captureStdout([&] {
        try {
            make();
        } catch (const QxRuntimeError& error) {
            message = error.what();
        }
    });
    return {std::move(printed), message};
}

class CallableTest : public testing::Test {
  protected:
    void SetUp() override { CountingTarget::destroyed = 0; }
};

TEST_F(CallableTest, PlainFunctionIsCalledThroughTheWrapper) {
    const function<int> call(&seven);
    EXPECT_EQ(call(), 7);
    EXPECT_EQ(function<int>(&GThread::emptyFun)(), 0);
}

TEST_F(CallableTest, CopiesShareOneTargetDestroyedOnceWithTheLastCopy) {
    const size_t before = registered();
    std::optional<function<int> > first(std::in_place, new CountingTarget);
    EXPECT_EQ(registered(), before + 1);
    std::optional<function<int> > second(*first);
    std::optional<function<int> > third(*second);
    EXPECT_EQ(second->m_pTarget.get(), first->m_pTarget.get());
    EXPECT_EQ(registered(), before + 1);

    first.reset();
    EXPECT_EQ(CountingTarget::destroyed, 0);
    EXPECT_EQ((*second)(), 42);
    second.reset();
    EXPECT_EQ((*third)(), 42);
    EXPECT_EQ(CountingTarget::destroyed, 0);

    third.reset();
    EXPECT_EQ(CountingTarget::destroyed, 1);
    EXPECT_EQ(registered(), before);
}

TEST_F(CallableTest, AssignmentDropsTheOldTargetAndSharesTheNewOne) {
    const size_t before = registered();
    {
        function<int> a(new CountingTarget);
        function<int> b(&seven);
        b = a;
        EXPECT_EQ(b(), 42);
        EXPECT_EQ(registered(), before + 1);
    }
    EXPECT_EQ(CountingTarget::destroyed, 1);
    EXPECT_EQ(registered(), before);
}

TEST_F(CallableTest, NullTargetPrintsOneReportLineAndThrows) {
    const size_t before = registered();
    const auto [out, message] =
        errorOf([] { function<int> call(static_cast<function_obj_base<int>*>(nullptr)); });
    const std::string report =
        "SafePointer Report:17function_obj_baseIiE Construct from NULL original pointer";
    EXPECT_EQ(out, report + "\n");
    EXPECT_EQ(message, report);
    EXPECT_EQ(registered(), before);
}

TEST_F(CallableTest, CopyOfAReleasedPointerPrintsOneReportLineAndThrows) {
    const size_t before = registered();
    SafePointer<function_obj_base<int> > released(new CountingTarget);
    released.dec_reference();  // the last reference: the object is gone
    ASSERT_EQ(CountingTarget::destroyed, 1);
    const auto [out, message] =
        errorOf([&] { return SafePointer<function_obj_base<int> >(released); });
    const std::string report =
        "SafePointer Report:17function_obj_baseIiE Construct from NULL <T>pointer";
    EXPECT_EQ(out, report + "\n");
    EXPECT_EQ(message, report);
    EXPECT_EQ(registered(), before);
}

TEST_F(CallableTest, ControllerReleasesItsThreadCallablesWithIt) {
    sensor_test::TempDeviceRoot root;
    const size_t before = registered();
    { ISensorController c; }
    EXPECT_EQ(registered(), before);
}

TEST_F(CallableTest, BoundSchedulerPassRunsOnItsController) {
    sensor_test::TempDeviceRoot root;
    platform_sim::resetIsp();
    platform_sim::setSleepScale(0.01);
    platform_sim::setIspValue(0, 153, 1);  // night
    sensor_test::PreparedController c(
        {{8000, 2}, {8001, 0}, {8002, 0}, {8003, 0}, {8004, 0}, {34, 50}}, 4);
    c->m_bDNScheme = true;

    const function<int> pass(bind_member(&ISensorController::sensorThread, &*c));
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(c->m_nCurScheme, 1);  // the day/night state chose scheme 1
    platform_sim::setSleepScale(1);
}

}  // namespace
