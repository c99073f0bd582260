// Dynamic style: ISP defaults and allowed values written into the style, the style-side
// defaults of items 1537, 49 and 50 with their printed listing, the show flags, failed ISP
// queries, and the item searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "style/PrintedStyle.h"
#include "style/StyleModel.h"
#include "support/ParamSupport.h"
#include "support/StyleSupport.h"
#include "support/TestSupport.h"
#include "technic/QxXmlDocument.h"

using namespace sensor_test;
using namespace sensor_test::style;
using Ints = std::vector<int>;

namespace {

// An item with combo items of the given indexes.
std::string comboItem(int id, int value, const Ints& indexes) {
    std::string text =
        "<item id=\"" + std::to_string(id) + "\" value=\"" + std::to_string(value) + "\">";
    for (int index : indexes) text += "<comboitem index=\"" + std::to_string(index) + "\"/>";
    return text + "</item>";
}

std::string styleOf(const std::string& items) {
    return "<style><tab key=\"t\">" + items + "</tab></style>";
}

Ints upTo(int count) {
    Ints values;
    for (int i = 0; i < count; ++i) values.push_back(i);
    return values;
}

class DynamicStyle : public StyleQueryTest {
  protected:
    std::string dna(const std::string& style, bool showWdr = false) {
        std::string result;
        out = captureStdout([&] { EXPECT_EQ(getDnaStyle(1, style.c_str(), result, showWdr), 0); });
        return result;
    }

    TempDeviceRoot root;
    std::string out;
};

TEST_F(DynamicStyle, ComboItemsTheIspDoesNotOfferAreRemoved) {
    platform_sim::setIspRange(0, 16, listRange(2, {0, 2}));
    const std::string result = dna(styleOf(comboItem(16, 0, {0, 1, 2, 3})));
    EXPECT_EQ(comboIndexes(result, 16), Ints({0, 2}));
    EXPECT_EQ(itemAttribute(result, 16, "value"), "2");
    EXPECT_EQ(out, "");
}

TEST_F(DynamicStyle, ItemsWithTheSameIdAreAllFiltered) {
    platform_sim::setIspRange(0, 768, listRange(1, {1}));
    const std::string result =
        dna(styleOf(comboItem(768, 0, {0, 1}) + "<tab>" + comboItem(768, 0, {1, 2}) + "</tab>"));
    EXPECT_EQ(result.find("index=\"0\""), std::string::npos);
    EXPECT_EQ(result.find("index=\"2\""), std::string::npos);
    EXPECT_EQ(result.find("value=\"0\""), std::string::npos);
}

TEST_F(DynamicStyle, StyleValue205OnItem49OffersTheStylesListWithDefault5) {
    platform_sim::setIspRange(0, 49, listRange(1, {1, 2}));
    const std::string result = dna(styleOf(comboItem(49, 205, upTo(10))));
    EXPECT_EQ(comboIndexes(result, 49), upTo(10));
    EXPECT_EQ(itemAttribute(result, 49, "value"), "5");
    EXPECT_EQ(out,
              "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(2)\n"
              " dnaParamList.item[0] = 1 nVal = 205 \n"
              " dnaParamList.item[1] = 2 nVal = 205 \n");
}

TEST_F(DynamicStyle, StyleValue100KeepsTheIspDefaultAndPrintsNothing) {
    platform_sim::setIspRange(0, 49, listRange(3, {1, 3}));
    const std::string result = dna(styleOf(comboItem(49, 100, upTo(5))));
    EXPECT_EQ(itemAttribute(result, 49, "value"), "3");
    EXPECT_EQ(comboIndexes(result, 49), Ints({1, 3}));
    EXPECT_EQ(out, "");
}

TEST_F(DynamicStyle, StyleValueOfItem50BecomesTheDefaultWhenTheIspListsIt) {
    struct Case {
        ia_dynamic_params_attr_st range;
        const char* value;
        const char* listing;
    };
    const Case cases[] = {
        {listRange(1, {1, 3, 4}), "3",
         "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(3)\n"
         " dnaParamList.item[0] = 1 nVal = 3 \n dnaParamList.item[1] = 3 nVal = 3 \n"},
        {listRange(1, {1, 4}), "1",
         "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(2)\n"
         " dnaParamList.item[0] = 1 nVal = 3 \n dnaParamList.item[1] = 4 nVal = 3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        platform_sim::resetIsp();
        platform_sim::setIspRange(0, 50, c.range);
        const std::string result = dna(styleOf(comboItem(50, 3, {1, 3, 4})));
        EXPECT_EQ(itemAttribute(result, 50, "value"), c.value);
        EXPECT_EQ(out, c.listing);
    }
}

TEST_F(DynamicStyle, ListingRunsWithZeroForAReportedCommandWithoutItem) {
    platform_sim::setIspRange(0, 1537, listRange(4, {4, 0}));
    const std::string style = styleOf(comboItem(16, 0, {0}));
    const std::string result = dna(style);
    EXPECT_EQ(out,
              "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(2)\n"
              " dnaParamList.item[0] = 4 nVal = 0 \n dnaParamList.item[1] = 0 nVal = 0 \n");
    EXPECT_EQ(itemIds(result), Ints({16}));
}

TEST_F(DynamicStyle, ShowFlagsRemoveItems10And11) {
    struct Case {
        bool showWdr;
        bool showBeaway;
        Ints ids;
    };
    const Case cases[] = {
        {false, false, {10, 11, 34}},
        {true, false, {11, 34}},
        {false, true, {10, 34}},
        {true, true, {34}},
    };
    const std::string style = styleOf(
        "<item id=\"10\" value=\"0\"/><item id=\"11\" value=\"0\"/><item id=\"34\" "
        "value=\"50\"/>");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.showWdr << c.showBeaway);
        setshowBeawayFalg(c.showBeaway);
        EXPECT_EQ(itemIds(dna(style, c.showWdr)), c.ids);
    }
}

TEST_F(DynamicStyle, FailedRangeQueryLeavesThatCommandOut) {
    platform_sim::setIspRange(0, 16, listRange(1, {1}));
    platform_sim::setIspRange(0, 768, listRange(1, {1}));
    platform_sim::setIspResult(0, 16, IA_CMD_OPT_GET_PARAM_RNAGE, -1);
    const std::string result = dna(styleOf(comboItem(16, 0, {0, 1}) + comboItem(768, 0, {0, 1})));
    EXPECT_TRUE(hasReport(out,
                          "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, "
                          "(ia_cmd_e)dnaCmdList.cmd_list[i], IA_CMD_OPT_GET_PARAM_RNAGE, "
                          "(void*)(&dnaParamList))"));
    EXPECT_EQ(comboIndexes(result, 16), Ints({0, 1}));
    EXPECT_EQ(itemAttribute(result, 16, "value"), "0");
    EXPECT_EQ(comboIndexes(result, 768), Ints({1}));
}

TEST_F(DynamicStyle, FailedCommandListLeavesOnlyTheShowFlags) {
    platform_sim::setIspRange(0, 16, listRange(1, {1}));
    platform_sim::setIspResult(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -1);
    const std::string result = dna(styleOf(comboItem(16, 0, {0, 1}) + "<item id=\"10\"/>"), true);
    EXPECT_TRUE(hasReport(out,
                          "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, "
                          "IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, (void*)(&dnaCmdList))"));
    EXPECT_EQ(itemIds(result), Ints({16}));
    EXPECT_EQ(comboIndexes(result, 16), Ints({0, 1}));
}

TEST_F(DynamicStyle, AtMostSixteenCommandsAreApplied) {
    std::string items;
    for (int cmd = 2304; cmd < 2304 + 17; ++cmd) {
        platform_sim::setIspRange(0, cmd, listRange(1, {1}));
        items += comboItem(cmd, 0, {0, 1});
    }
    const std::string result = dna(styleOf(items));
    EXPECT_EQ(comboIndexes(result, 2304 + 15), Ints({1}));
    EXPECT_EQ(comboIndexes(result, 2304 + 16), Ints({0, 1}));
}

TEST_F(DynamicStyle, RangeCountBeyondTheRecordIsCutWithAReport) {
    ia_dynamic_params_attr_st range = listRange(1, {1});
    range.items_cnt = 1000;
    platform_sim::setIspRange(0, 50, range);
    const std::string result = dna(styleOf(comboItem(50, 100, {0, 1})));
    EXPECT_TRUE(hasReport(out, "dnaParamList.items_cnt <= IA_DNA_ITEM_MAX"));
    EXPECT_EQ(comboIndexes(result, 50), Ints({0, 1}));  // the zeroed rest of the record offers 0
}

// Value lists up to the record's 64 entries reach the style whole, and a style default beyond
// the 16th entry is still selected; a count of 65 is cut to the 64 the record holds, reported.
TEST_F(DynamicStyle, ValueListsUpToSixtyFourEntriesReachTheStyleWhole) {
    for (const int count : {17, 40, 64, 65}) {
        SCOPED_TRACE(count);
        const int kept = std::min(count, 64);
        ia_dynamic_params_attr_st range = listRange(0, upTo(kept));
        range.items_cnt = static_cast<u32>(count);
        platform_sim::resetIsp();
        platform_sim::setIspRange(0, 16, range);  // a plain combo item
        platform_sim::setIspRange(0, 50, range);  // a style default to select from the list
        range.def_value = kept - 1;
        platform_sim::setIspRange(0, 2337, range);  // an ISP default beyond the 16th entry
        const std::string result =
            dna(styleOf(comboItem(16, 0, upTo(70)) + comboItem(50, kept - 1, upTo(70)) +
                        comboItem(2337, 0, upTo(70))));
        for (const int id : {16, 50, 2337}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(comboIndexes(result, id), upTo(kept));
        }
        EXPECT_EQ(itemAttribute(result, 16, "value"), "0");
        EXPECT_EQ(itemAttribute(result, 50, "value"), std::to_string(kept - 1));
        EXPECT_EQ(itemAttribute(result, 2337, "value"), std::to_string(kept - 1));
        EXPECT_EQ(hasReport(out, "dnaParamList.items_cnt <= IA_DNA_ITEM_MAX"), count > 64);
    }
}

TEST_F(DynamicStyle, ChildWithoutIndexStopsThatItemOnly) {
    platform_sim::setIspRange(0, 16, listRange(0, {0}));
    platform_sim::setIspRange(0, 768, listRange(1, {1}));
    const std::string style = styleOf(
        "<item id=\"16\" value=\"5\"><comboitem index=\"1\"/><label/><comboitem "
        "index=\"3\"/></item>" +
        comboItem(768, 0, {0, 1}));
    const std::string result = dna(style);
    EXPECT_TRUE(hasReport(out,
                          "SNS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), "
                          "dnaCmdList.cmd_list[i], &dnaParamList)"));
    EXPECT_EQ(itemAttribute(result, 16, "value"), "0");
    EXPECT_EQ(comboIndexes(result, 16), Ints({3}));  // "1" removed, the label stopped the rest
    EXPECT_EQ(comboIndexes(result, 768), Ints({1}));
}

TEST_F(DynamicStyle, ItemsRemovedByAnEarlierStepAreGoneForTheLaterSteps) {
    platform_sim::setIspRange(0, 16, listRange(0, {0}));
    platform_sim::setIspRange(0, 768, listRange(1, {1}));
    // 16's range removes its combo item 1, which holds an item 768 and the later placeholder
    // 10; an item 16 inside an item 16 is not one of its items and keeps its value.
    const std::string style = styleOf(
        "<item id=\"10\" value=\"0\"/>"
        "<item id=\"16\" value=\"5\"><comboitem index=\"0\"><item id=\"16\" value=\"7\"/>"
        "</comboitem><comboitem index=\"1\">" +
        comboItem(768, 9, {0, 1}) + "<item id=\"10\" value=\"0\"/></comboitem></item>" +
        comboItem(768, 0, {0, 1}));
    const std::string result = dna(style, true);
    EXPECT_EQ(itemIds(result), Ints({16, 16, 768}));
    EXPECT_EQ(comboIndexes(result, 16), Ints({0}));
    EXPECT_NE(result.find("<item id=\"16\" value=\"7\""), std::string::npos);
    EXPECT_EQ(itemAttribute(result, 768, "value"), "1");
    EXPECT_EQ(comboIndexes(result, 768), Ints({1}));
    EXPECT_FALSE(hasAnyReport(out));
}

TEST_F(DynamicStyle, BadStyleTextIsReportedWithoutCrash) {
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "<item id=\"1\">";
    for (int i = 0; i < 3000; ++i) deep += "</item>";
    platform_sim::setIspRange(0, 1, listRange(0, {0}));
    struct Case {
        const char* name;
        std::string style;
        bool parses;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"not XML", "not XML", false},
        {"cut in the middle", "<style><item id=\"1\" value=", false},
        {"too deeply nested", deep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = dna(c.style);
        QxXmlDocument back;
        EXPECT_TRUE(result.empty() || back.LoadMem(result.c_str(), TIXML_ENCODING_UTF8));
        EXPECT_EQ(hasReport(out, "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)"),
                  !c.parses);
    }
    EXPECT_EQ(dna(""), "");  // the text of an empty document
}

// --- the kept print: the items the ranges change printed again, the rest of the text kept ---

// The printer's own text of a style, as the merged style is.
std::string printedForm(const std::string& style) {
    QxXmlDocument document;
    document.LoadMem(style.c_str(), TIXML_ENCODING_UTF8);
    std::string text;
    document.getXmlString(text);
    return text;
}

std::string sampleStyle() {
    std::ifstream in(SENSOR_SAMPLE_DEVICE "/hd1/moduleConfig/sensorConfig/style/Style.xml");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DynamicStyle, KeptPrintIsUsableOnlyForThePrintersOwnText) {
    const std::string raw = styleOf(comboItem(16, 0, {0, 1}));
    EXPECT_FALSE(sensor::style::PrintedStyle(raw.c_str()).usable());
    EXPECT_TRUE(sensor::style::PrintedStyle(printedForm(raw).c_str()).usable());
    EXPECT_FALSE(sensor::style::PrintedStyle("<style><item id=").usable());
}

TEST_F(DynamicStyle, KeptPrintGivesTheWholeDocumentsTextTracesAndListings) {
    platform_sim::setIspRange(0, 16, listRange(2, {0, 2}));
    platform_sim::setIspRange(0, 34, spanRange(40, 0, 100));
    platform_sim::setIspRange(0, 49, listRange(2, {0, 2, 5}));
    platform_sim::setIspRange(0, 50, listRange(1, {1}));
    const std::string placeholders = "<item id=\"10\" value=\"0\"/><item id=\"11\" value=\"0\"/>";
    struct Case {
        const char* name;
        std::string style;
    };
    const Case cases[] = {
        {"items apart, with comments, CDATA and entities",
         "<?xml version=\"1.0\"?><!-- head --><style><tab key=\"a\">" + placeholders +
             "<item id=\"16\" value=\"0\"><!-- two\nlines --><comboitem index=\"0\"/>"
             "<comboitem index=\"1\"/><![CDATA[x\ny]]><comboitem index=\"2\"/></item>"
             "<item id=\"34\" name=\"a&quot;b&lt;\">text &amp; more</item></tab>"
             "<tab key=\"b\"><item id=\"49\" value=\"205\"><comboitem index=\"0\"/>"
             "<comboitem index=\"7\"/></item><item id=\"50\" value=\"1\"/></tab></style>"},
        {"an item inside another's combo item",
         styleOf("<item id=\"16\" value=\"0\"><comboitem index=\"1\"><item id=\"34\" "
                 "value=\"1\"/></comboitem><comboitem index=\"2\"/></item>" +
                 placeholders)},
        {"the same id inside an item",
         styleOf("<item id=\"16\" value=\"1\"><comboitem index=\"0\"/><item id=\"16\" "
                 "value=\"9\"><comboitem index=\"1\"/></item></item>")},
        {"a placeholder alone in its parent",
         "<style><tab><item id=\"10\"/></tab><tab><item id=\"11\"/><item id=\"11\"/></tab>"
         "<tab><item id=\"34\"/></tab></style>"},
        {"the placeholders alone in their parent", styleOf(placeholders)},
        {"a placeholder beside text",
         "<style><tab>label<item id=\"10\"/></tab>" + styleOf(placeholders) + "</style>"},
        {"the root an item", "<style id=\"34\" value=\"1\"><tab/><item id=\"10\"/></style>"},
        {"a second top-level element", styleOf(placeholders) + "<other><item id=\"34\"/></other>"},
        {"a child without index", styleOf(comboItem(16, 0, {0}) +
                                          "<item id=\"16\"><comboitem/><comboitem index=\"1\"/>"
                                          "</item>" +
                                          comboItem(16, 3, {2, 3}))},
        {"deep items", "<style><a><b><c><d>" + comboItem(49, 5, {0, 5, 9}) + placeholders +
                           "</d></c></b></a></style>"},
        {"no items", "<style><tab key=\"t\"/></style>"},
        {"the sample style", sampleStyle()},
    };
    writeSignFile("7");
    for (const Case& c : cases) {
        const std::string text = printedForm(c.style);
        const sensor::style::PrintedStyle printed(text.c_str());
        ASSERT_TRUE(printed.usable()) << c.name;
        for (const bool showWdr : {false, true}) {
            for (const bool showBeaway : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << showWdr << showBeaway);
                setshowBeawayFalg(showBeaway);
                std::string whole;
                std::string kept;
                const std::string wholeOut =
                    captureStdout([&] { getDnaStyle(1, text.c_str(), whole, showWdr); });
                const std::string keptOut = captureStdout(
                    [&] { sensor::style::dynamicStyle(1, text.c_str(), &printed, kept, showWdr); });
                EXPECT_EQ(kept, whole);
                EXPECT_EQ(keptOut, wholeOut);
            }
        }
    }
    removeSignFile();
}

TEST_F(DynamicStyle, StyleDocumentOfTheControllerFollowsItsStyleText) {
    platform_sim::setIspRange(0, 34, spanRange(40, 0, 100));
    PreparedController prepared{{{34, 50}}};
    const std::string first = printedForm(styleOf("<item id=\"34\" value=\"1\"/>"));
    const std::string second = printedForm(styleOf("<item id=\"34\" value=\"1\" n=\"2\"/>"));
    for (const std::string& text : {first, second, first}) {
        std::free(prepared->m_stSysConf.szUIStyle);
        prepared->m_stSysConf.szUIStyle = strdup(text.c_str());
        std::string whole;
        getDnaStyle(1, text.c_str(), whole, false);
        EXPECT_EQ(prepared->getUIStyleFile(), whole);
    }
    std::free(prepared->m_stSysConf.szUIStyle);
    prepared->m_stSysConf.szUIStyle = nullptr;
}

class ItemSearch : public testing::Test {
  protected:
    void load(const std::string& xml) {
        ASSERT_TRUE(doc.LoadMem(xml.c_str(), TIXML_ENCODING_UTF8));
    }
    TiXmlElement* root() { return doc.RootElement(); }
    QxXmlDocument doc;
};

TEST_F(ItemSearch, LaterOfTwoItemsIsReported) {
    load(
        "<s><item id=\"7\" value=\"1\" n=\"a\"/><tab><item id=\"7\" value=\"2\" "
        "n=\"b\"/></tab></s>");
    TiXmlElement* found = nullptr;
    getNodebyCmdId(root(), 7, found);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->Attribute("n"), "b");
    int value = -1;
    getDnaValbyCmdId(root(), 7, value);
    EXPECT_EQ(value, 2);
}

TEST_F(ItemSearch, MatchInsideAMatchIsNotVisitedAndMissesLeaveTheOutput) {
    load("<s><item id=\"7\" value=\"1\"><item id=\"7\" value=\"2\"/></item><item id=\"8\"/></s>");
    int value = -1;
    getDnaValbyCmdId(root(), 7, value);
    EXPECT_EQ(value, 1);
    value = -1;
    getDnaValbyCmdId(root(), 8, value);  // no "value"
    getDnaValbyCmdId(root(), 9, value);  // no item
    getDnaValbyCmdId(nullptr, 7, value);
    EXPECT_EQ(value, -1);
}

TEST_F(ItemSearch, HighlightAndBacklightSwitchesNameEachOther) {
    load("<s><item id=\"112\"/><item id=\"128\"/><item id=\"34\"/></s>");
    for (int id : {112, 128, 34}) ModifyNodebyCmdId(root(), id);
    std::string text;
    doc.getXmlString(text);
    EXPECT_EQ(itemAttribute(text, 112, "enable_list"), "128");
    EXPECT_EQ(itemAttribute(text, 128, "enable_list"), "112");
    EXPECT_EQ(itemAttribute(text, 34, "enable_list"), "");
}

TEST_F(ItemSearch, DeleteNodeRemovesOnlyInnerElements) {
    load("<s><item id=\"1\"/></s>");
    TiXmlElement* item = root()->FirstChildElement();
    EXPECT_EQ(DeleteNode(nullptr, item), -1);
    EXPECT_EQ(DeleteNode(root(), nullptr), -1);
    EXPECT_EQ(DeleteNode(root(), root()), 0);
    EXPECT_NE(doc.RootElement(), nullptr);
    EXPECT_EQ(DeleteNode(root(), item), 0);
    EXPECT_EQ(root()->FirstChildElement(), nullptr);
}

TEST_F(ItemSearch, CustomizedListComesFromTheIndexedChildren) {
    load(
        "<s><item id=\"49\"><comboitem index=\"4\"/><x/><comboitem index=\"9\"/></item>"
        "<item id=\"50\"><x/></item></s>");
    ia_dynamic_params_attr_st range = listRange(0, {1, 2, 3});
    doCustomizeStyle(root(), 49, &range);
    EXPECT_EQ(range.items_cnt, 2u);
    EXPECT_EQ(range.item[0], 4);
    EXPECT_EQ(range.item[1], 9);
    EXPECT_EQ(range.min_value, 4);
    EXPECT_EQ(range.max_value, 9);

    doCustomizeStyle(root(), 50, &range);
    EXPECT_EQ(range.items_cnt, 0u);
    EXPECT_EQ(range.max_value, 0);
}

TEST_F(ItemSearch, CustomizedListStopsAtSixtyFourWithAReport) {
    std::string xml = "<s>" + comboItem(49, 205, upTo(70)) + "</s>";
    load(xml);
    ia_dynamic_params_attr_st range{};
    const std::string out = captureStdout([&] { doCustomizeStyle(root(), 49, &range); });
    EXPECT_TRUE(hasReport(out, "count < IA_DNA_ITEM_MAX"));
    EXPECT_EQ(range.items_cnt, 64u);
    EXPECT_EQ(range.max_value, 63);
}

}  // namespace
