// Reading single parameters: the cache of the scheme in force first, the ISP for a missing
// key (the first word of the command's record), the five infrared keys that read -1 instead,
// and the three shorthands.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/ParamSupport.h"
#include "support/TestSupport.h"

namespace {

using platform_sim::setIspResult;
using platform_sim::setIspValue;
using sensor_test::CallSummary;
using sensor_test::captureStdout;
using sensor_test::ispCallSummary;
using sensor_test::kAssertionFailed;
using sensor_test::PreparedController;

const std::vector<KeyVal> kFactory = {{34, 50}, {144, 1}, {2384, 1}, {2385, 0}};

class ReadTest : public sensor_test::PreparedParamTest {
  protected:
    ReadTest() : PreparedParamTest(kFactory) {}
    int read(int key, bool* ok = nullptr) {
        int value = -12345;
        const bool result = prepared->getParameter(key, value);
        if (ok != nullptr) *ok = result;
        return value;
    }
};

TEST_F(ReadTest, CachedKeyIsAnsweredFromTheCacheWithoutAskingTheIsp) {
    setIspValue(0, 34, 77);
    bool ok = false;
    EXPECT_EQ(read(34, &ok), 50);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(ReadTest, CacheOfTheSchemeInForceIsRead) {
    prepared->m_ppUserKeyVal[2][0].value = 9;
    prepared->m_nCurScheme = 2;
    EXPECT_EQ(read(34), 9);
}

TEST_F(ReadTest, MissingInfraredKeysReadMinusOneWithoutAskingTheIsp) {
    for (int key : {160, 161, 163, 165, 167}) {
        SCOPED_TRACE(key);
        setIspValue(0, static_cast<u32>(key), 5);
        bool ok = false;
        EXPECT_EQ(read(key, &ok), -1);
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

TEST_F(ReadTest, OtherMissingKeyIsReadFromTheIsp) {
    setIspValue(0, 162, 42);
    bool ok = false;
    EXPECT_EQ(read(162, &ok), 42);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{162, IA_CMD_OPT_GET, {42}}}));
}

TEST_F(ReadTest, IspReadUsesTheChannelOfTheController) {
    PreparedController second(kFactory, 4, 3);
    setIspValue(2, 162, 8);
    int value = 0;
    EXPECT_TRUE(second->getParameter(162, value));
    EXPECT_EQ(value, 8);
    ASSERT_EQ(platform_sim::ispCalls().size(), 1u);
    EXPECT_EQ(platform_sim::ispCalls()[0].channel, 2);
}

TEST_F(ReadTest, WithoutASchemeInForceEveryKeyButTheInfraredOnesIsReadFromTheIsp) {
    prepared->m_nCurScheme = -1;
    setIspValue(0, 34, 77);
    sensor_test::writeSignFile("6");
    int value = 0;
    const std::string out = captureStdout([&] { EXPECT_TRUE(prepared->getParameter(34, value)); });
    sensor_test::removeSignFile();
    EXPECT_EQ(value, 77);
    EXPECT_NE(out.find("can not find val, invalid sheme(-1) \n"), std::string::npos);
    EXPECT_EQ(read(2384), 0);
    EXPECT_EQ(read(161), -1);
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{34, IA_CMD_OPT_GET, {77}}, {2384, IA_CMD_OPT_GET, {0}}}));
}

TEST_F(ReadTest, FailedIspReadIsReportedAndAnsweredFalse) {
    setIspResult(0, 162, IA_CMD_OPT_GET, -1);
    bool ok = true;
    const std::string out = captureStdout([&] { read(162, &ok); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)   " +
                       std::string(kAssertionFailed)),
              std::string::npos);
    EXPECT_NE(out.find("get key(162) val from 2a err"), std::string::npos);
}

TEST_F(ReadTest, DayNightModeIsTrueEvenWhenTheIspReadFails) {
    int mode = -7;
    EXPECT_TRUE(prepared->getDNMode(mode));
    EXPECT_EQ(mode, 1);

    prepared->m_nCurScheme = -1;
    setIspResult(0, KEY_DN_MODE, IA_CMD_OPT_GET, -1);
    captureStdout([&] { EXPECT_TRUE(prepared->getDNMode(mode)); });
}

TEST_F(ReadTest, MirrorAndBeawayShorthandsAnswerWhatTheReadAnswers) {
    int mirror = 0;
    EXPECT_TRUE(prepared->getMirrorValue(mirror));
    EXPECT_EQ(mirror, 1);

    prepared->m_nCurScheme = -1;
    setIspResult(0, KEY_BEAWAY, IA_CMD_OPT_GET, -1);
    int beaway = 0;
    captureStdout([&] { EXPECT_FALSE(prepared->getBeaway(beaway)); });
    setIspResult(0, KEY_BEAWAY, IA_CMD_OPT_GET, 0);
    setIspValue(0, KEY_BEAWAY, 3);
    EXPECT_TRUE(prepared->getBeaway(beaway));
    EXPECT_EQ(beaway, 3);
}

TEST_F(ReadTest, NegativeAndHugeKeysGoToTheIspAsTheirCommandNumber) {
    setIspValue(0, static_cast<u32>(-5), 11);
    EXPECT_EQ(read(-5), 11);
    EXPECT_EQ(read(0x7fffffff), 0);
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{static_cast<u32>(-5), IA_CMD_OPT_GET, {11}},
                                        {0x7fffffffu, IA_CMD_OPT_GET, {0}}}));
}

// Keys no set holds whose command answers a whole record: the command list (68 bytes), the
// four-word sensor check, the 50-byte version text and a three-word threshold record. The
// caller gets the record's first word; nothing beyond its variable is written.
TEST_F(ReadTest, KeyNamingARecordCommandAnswersTheRecordsFirstWordOnly) {
    platform_sim::setIspRange(0, 49, sensor_test::listRange(1, {1, 2}));
    platform_sim::setIspRange(0, 50, sensor_test::listRange(1, {1, 2}));
    setIspValue(0, IA_CMD_UI_SENSOR_CHECK, 7);
    platform_sim::setIspText(0, IA_CMD_UI_CAMERA_VERSION,
                             std::string("V1.0") + std::string(60, 'x'));
    setIspValue(0, KEY_DN_SENSITIVITY, 3);
    struct Case {
        int key;
        int first;
    };
    const Case cases[] = {
        {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, 2},
        {IA_CMD_UI_SENSOR_CHECK, 7},
        {IA_CMD_UI_CAMERA_VERSION, 'V' | '1' << 8 | '.' << 16 | '0' << 24},
        {KEY_DN_SENSITIVITY, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        struct {
            int value = -1;
            int guard[80] = {};
        } read;
        bool ok = false;
        captureStdout([&] { ok = prepared->getParameter(c.key, read.value); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(read.value, c.first);
        EXPECT_EQ(std::count(std::begin(read.guard), std::end(read.guard), 0), 80);
    }
    std::string answer;
    captureStdout([&] { EXPECT_TRUE(prepared->getParameters("(4112,2816)", answer)); });
    EXPECT_EQ(answer, "(4112,2)(2816,7)");
}

TEST_F(ReadTest, BeforeInitAndAfterUinitKeysAreReadFromTheIsp) {
    setIspValue(0, 34, 77);
    ISensorController fresh;
    int value = 0;
    EXPECT_TRUE(fresh.getParameter(34, value));
    EXPECT_EQ(value, 77);

    prepared.release();
    EXPECT_TRUE(prepared->getParameter(34, value));
    EXPECT_EQ(value, 77);
    EXPECT_TRUE(prepared->getDNMode(value));
    EXPECT_TRUE(sensor_test::nothingOnFlash());
}

}  // namespace
