// UI files and ranges: the dynamic style document built afresh at every call, the language
// queries, and the default and allowed values of the four range keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/ParamSupport.h"
#include "support/TestSupport.h"

namespace {

using platform_sim::setIspRange;
using platform_sim::setIspResult;
using sensor_test::captureStdout;
using sensor_test::kAssertionFailed;
using sensor_test::listRange;
using sensor_test::PreparedController;
using sensor_test::spanRange;

class UiTest : public sensor_test::ParamAreaTest {
  protected:
    struct Range {
        bool result;
        int def;
        std::string items;
        std::string printed;
    };
    Range range(int cmd) {
        Range r{false, -99, "pre", ""};
        r.printed =
            captureStdout([&] { r.result = prepared->getSensorParamRange(cmd, r.def, r.items); });
        return r;
    }
    bool rangeQueried() const {
        for (const auto& call : platform_sim::ispCalls()) {
            if (call.option == IA_CMD_OPT_GET_PARAM_RNAGE) return true;
        }
        return false;
    }
    PreparedController prepared{{{34, 50}, {49, 2}}};
};

// --- ranges ---

TEST_F(UiTest, ListOfAllowedValuesGivesTheDefaultAndTheItems) {
    for (int cmd : {49, 50, 82, 1537}) {
        SCOPED_TRACE(cmd);
        platform_sim::resetIsp();
        setIspRange(0, static_cast<u32>(cmd), listRange(2, {1, 2, 5}));
        const Range r = range(cmd);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.def, 2);
        EXPECT_EQ(r.items, "pre1 2 5");
        EXPECT_EQ(r.printed,
                  "cmd=" + std::to_string(cmd) + " DefaltParam=2 strParamRange=pre1 2 5\n");
    }
}

TEST_F(UiTest, LowestToHighestRangeIsTrueWithNothingWritten) {
    setIspRange(0, 49, spanRange(3, 1, 9));
    const Range r = range(49);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.def, -99);
    EXPECT_EQ(r.items, "pre");
    EXPECT_EQ(r.printed, "");
}

TEST_F(UiTest, OtherKeyIsFalseEvenWhenListedWithoutARangeQuery) {
    setIspRange(0, 34, listRange(1, {1, 2}));
    const Range r = range(34);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.def, -99);
    EXPECT_EQ(r.items, "pre");
    EXPECT_FALSE(rangeQueried());
}

TEST_F(UiTest, RangeKeyTheIspDoesNotListIsFalse) {
    setIspRange(0, 49, listRange(1, {1, 2}));
    EXPECT_FALSE(range(50).result);
    EXPECT_FALSE(rangeQueried());
}

TEST_F(UiTest, FailedListQueryIsReportedAndFalse) {
    setIspRange(0, 49, listRange(1, {1, 2}));
    setIspResult(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -1);
    const Range r = range(49);
    EXPECT_FALSE(r.result);
    EXPECT_NE(r.printed.find("SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, "
                             "IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
                             "(void*)(&dnaCmdList))   " +
                             std::string(kAssertionFailed)),
              std::string::npos);
    EXPECT_EQ(r.items, "pre");
}

TEST_F(UiTest, RangeIsAskedOnTheControllersChannel) {
    PreparedController third({{49, 2}}, 4, 3);
    setIspRange(2, 49, listRange(4, {4}));
    int def = 0;
    std::string items;
    captureStdout([&] { EXPECT_TRUE(third->getSensorParamRange(49, def, items)); });
    EXPECT_EQ(items, "4");
}

// --- the style document ---

TEST_F(UiTest, StyleDocumentFollowsTheIspRangesAtEveryCall) {
    const char* style = "<style><tab key=\"image\"><item id=\"34\" value=\"0\"/></tab></style>";
    prepared->m_stSysConf.szUIStyle = strdup(style);
    setIspRange(0, 34, spanRange(10, 0, 100));
    const std::string first = prepared->getUIStyleFile();
    setIspRange(0, 34, spanRange(20, 0, 100));
    const std::string second = prepared->getUIStyleFile();
    free(prepared->m_stSysConf.szUIStyle);
    prepared->m_stSysConf.szUIStyle = nullptr;

    EXPECT_NE(first.find("value=\"10\""), std::string::npos) << first;
    EXPECT_NE(second.find("value=\"20\""), std::string::npos) << second;
}

TEST_F(UiTest, StyleDocumentBeforeInitIsEmpty) {
    ISensorController fresh;
    EXPECT_EQ(fresh.getUIStyleFile(), "");
    EXPECT_TRUE(platform_sim::ispCalls().empty());
}

// --- language files ---

TEST_F(UiTest, EmptyLanguageTableAnswersEmptyTexts) {
    EXPECT_EQ(prepared->getUILanguageFile(1), "");
    EXPECT_EQ(prepared->getUICommonFile(1), "");
    ISensorController fresh;
    EXPECT_EQ(fresh.getUILanguageFile(0), "");
    EXPECT_EQ(fresh.getUICommonFile(-1), "");
}

TEST_F(UiTest, LanguageTableAnswersTheMatchingEntryElseTheFirst) {
    char english[] = "en.xml", englishCommon[] = "en-common.xml", german[] = "de.xml";
    LanguageConfig table[2] = {{1, "english", english, englishCommon},
                               {2, "german", german, nullptr}};
    prepared->m_stSysConf.pstLanguageConfig = table;
    prepared->m_stSysConf.nLanguageSum = 2;

    EXPECT_EQ(prepared->getUILanguageFile(2), "de.xml");
    EXPECT_EQ(prepared->getUICommonFile(2), "");
    EXPECT_EQ(prepared->getUILanguageFile(7), "en.xml");
    EXPECT_EQ(prepared->getUICommonFile(7), "en-common.xml");

    prepared->m_stSysConf.pstLanguageConfig = nullptr;
    prepared->m_stSysConf.nLanguageSum = 0;
}

}  // namespace
