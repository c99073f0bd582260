// Value correction: every command the ISP lists as dynamic has its first entry in the list
// corrected in place by the ISP; everything that fails is reported and passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/ParamSupport.h"
#include "support/TestSupport.h"

namespace {

using platform_sim::setIspRange;
using platform_sim::setIspResult;
using sensor_test::CallSummary;
using sensor_test::captureStdout;
using sensor_test::ispCallSummary;
using sensor_test::kAssertionFailed;
using sensor_test::listRange;
using sensor_test::spanRange;

class CorrectTest : public sensor_test::ParamAreaTest {
  protected:
    int correct() { return keyval_correct(0, list.data(), static_cast<u32>(list.size())); }
    std::vector<KeyVal> list = {{34, 90}, {49, 3}, {50, 2}};
};

TEST_F(CorrectTest, NoDynamicCommandCorrectsNothing) {
    sensor_test::writeSignFile("6");
    const std::string out = captureStdout([&] { EXPECT_EQ(correct(), SNS_SUCCESS); });
    EXPECT_EQ(list, (std::vector<KeyVal>{{34, 90}, {49, 3}, {50, 2}}));
    EXPECT_EQ(out.find("correct:"), std::string::npos);
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, {}}}));
}

TEST_F(CorrectTest, ListedCommandsAreCorrectedInTheIspOrder) {
    setIspRange(0, 49, listRange(2, {1, 2, 5}));
    setIspRange(0, 34, spanRange(0, 0, 64));
    EXPECT_EQ(correct(), SNS_SUCCESS);
    EXPECT_EQ(list, (std::vector<KeyVal>{{34, 64}, {49, 2}, {50, 2}}));
    EXPECT_EQ(ispCallSummary(),
              (std::vector<CallSummary>{{IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, {}},
                                        {49, IA_CMD_OPT_CORRECT_PARAM, {2}},
                                        {34, IA_CMD_OPT_CORRECT_PARAM, {64}}}));
}

TEST_F(CorrectTest, ListedCommandMissingFromTheListIsReportedAndTheOthersStillCorrected) {
    setIspRange(0, 2337, spanRange(0, 0, 10));
    setIspRange(0, 34, spanRange(0, 0, 64));
    const std::string out = captureStdout([&] { EXPECT_EQ(correct(), SNS_SUCCESS); });
    EXPECT_NE(out.find(std::string("-1 != index   ") + kAssertionFailed), std::string::npos);
    EXPECT_EQ(list[0], (KeyVal{34, 64}));
}

TEST_F(CorrectTest, OnlyTheFirstOccurrenceOfAKeyIsCorrected) {
    list = {{34, 90}, {34, 91}};
    setIspRange(0, 34, spanRange(0, 0, 64));
    correct();
    EXPECT_EQ(list, (std::vector<KeyVal>{{34, 64}, {34, 91}}));
}

TEST_F(CorrectTest, ValueInRangeComesBackUnchangedAndIsTracedBeforeAndAfter) {
    setIspRange(0, 49, listRange(1, {1, 3, 5}));
    sensor_test::writeSignFile("6");
    const std::string out = captureStdout([&] { correct(); });
    EXPECT_EQ(list[1], (KeyVal{49, 3}));
    EXPECT_NE(out.find("before correct: (49,3)\n"), std::string::npos);
    EXPECT_NE(out.find("after correct: (49,3)\n"), std::string::npos);
}

TEST_F(CorrectTest, FailedListQueryCorrectsNothing) {
    setIspRange(0, 34, spanRange(0, 0, 64));
    setIspResult(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -1);
    const std::string out = captureStdout([&] { EXPECT_EQ(correct(), SNS_SUCCESS); });
    EXPECT_NE(out.find("SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, "
                       "IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, (void*)(&dnaCmdList))   " +
                       std::string(kAssertionFailed)),
              std::string::npos);
    EXPECT_EQ(list[0], (KeyVal{34, 90}));
    EXPECT_EQ(platform_sim::ispCalls().size(), 1u);
}

TEST_F(CorrectTest, FailedCorrectionIsReportedAndTheNextCommandStillCorrected) {
    setIspRange(0, 34, spanRange(0, 0, 64));
    setIspRange(0, 50, spanRange(0, 5, 9));
    setIspResult(0, 34, IA_CMD_OPT_CORRECT_PARAM, -1);
    const std::string out = captureStdout([&] { EXPECT_EQ(correct(), SNS_SUCCESS); });
    EXPECT_NE(out.find("IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)   "), std::string::npos);
    EXPECT_EQ(list, (std::vector<KeyVal>{{34, 90}, {49, 3}, {50, 5}}));
}

TEST_F(CorrectTest, CorrectionUsesTheChannelGiven) {
    setIspRange(2, 34, spanRange(0, 0, 64));
    EXPECT_EQ(keyval_correct(2, list.data(), 3), SNS_SUCCESS);
    EXPECT_EQ(list[0], (KeyVal{34, 64}));
    for (const auto& call : platform_sim::ispCalls()) EXPECT_EQ(call.channel, 2);
}

TEST_F(CorrectTest, NullListIsReportedWithoutAskingTheIsp) {
    const std::string out =
        captureStdout([] { EXPECT_EQ(keyval_correct(0, nullptr, 3), SNS_SUCCESS); });
    EXPECT_NE(out.find(std::string("NULL != p_pKeyval   ") + kAssertionFailed), std::string::npos);
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

}  // namespace
