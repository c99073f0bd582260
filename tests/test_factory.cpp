// Factory defaults: every element of the dynamic style with an id and a value gives one pair,
// depth first in document order, cut at one map's worth of pairs (the caller's buffer).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "support/StyleSupport.h"
#include "support/TestSupport.h"
#include "technic/QxXmlDocument.h"

using namespace sensor_test;
using namespace sensor_test::style;
using Pairs = std::vector<std::pair<u32, s32>>;

namespace {

class FactoryDefaults : public StyleQueryTest {
  protected:
    // The buffer init hands over: one map's worth of entries.
    static constexpr u32 kCapacity = sensor_keys::kRowCount;

    Pairs factory(const std::string& style, bool showWdr = false) {
        std::vector<KeyVal> buffer(kCapacity + 1, KeyVal{0xFFFFFFFFu, -1});
        std::string text = style;
        u32 count = 99;
        out = captureStdout(
            [&] { EXPECT_EQ(getFctData(1, text.data(), buffer.data(), &count, showWdr), 0); });
        EXPECT_EQ(buffer[kCapacity].key, 0xFFFFFFFFu);  // nothing written past the buffer
        Pairs pairs;
        for (u32 i = 0; i < count; ++i) pairs.emplace_back(buffer[i].key, buffer[i].value);
        return pairs;
    }

    TempDeviceRoot root;
    std::string out;
};

TEST_F(FactoryDefaults, PairsAreTakenDepthFirstInDocumentOrder) {
    const Pairs pairs = factory(
        "<style><item id=\"1\" value=\"10\"/><item id=\"2\" value=\"20\"><item id=\"3\" "
        "value=\"30\"/></item><tab><item id=\"4\" value=\"40\"/></tab></style>");
    EXPECT_EQ(pairs, Pairs({{1, 10}, {2, 20}, {3, 30}, {4, 40}}));
    EXPECT_FALSE(hasAnyReport(out));
}

TEST_F(FactoryDefaults, OnlyElementsWithIdAndValueGivePairs) {
    const Pairs pairs = factory(
        "<style><item id=\"1\"><item id=\"2\" value=\"-5\"/></item><item value=\"7\"/>"
        "<item id=\"3\" value=\"3\"><comboitem index=\"0\"/><comboitem index=\"1\"/></item>"
        "<item id=\"3\" value=\"abc\"/></style>");
    EXPECT_EQ(pairs, Pairs({{2, -5}, {3, 3}, {3, 0}}));
}

TEST_F(FactoryDefaults, ValuesAreTheIspDefaultsOfTheDynamicStyle) {
    platform_sim::setIspRange(0, 16, listRange(2, {0, 2}));
    const Pairs pairs = factory(
        "<style><item id=\"8000\" value=\"0\"/><item id=\"16\" value=\"0\"><comboitem "
        "index=\"0\"/><comboitem index=\"2\"/></item></style>");
    EXPECT_EQ(pairs, Pairs({{8000, 0}, {16, 2}}));
}

TEST_F(FactoryDefaults, ShowFlagsLeaveOutKeys10And11) {
    const std::string style =
        "<style><item id=\"10\" value=\"0\"/><item id=\"11\" value=\"0\"/><item id=\"34\" "
        "value=\"50\"/></style>";
    EXPECT_EQ(factory(style, false), Pairs({{10, 0}, {11, 0}, {34, 50}}));
    EXPECT_EQ(factory(style, true), Pairs({{11, 0}, {34, 50}}));
    setshowBeawayFalg(true);
    EXPECT_EQ(factory(style, true), Pairs({{34, 50}}));
}

TEST_F(FactoryDefaults, StyleWithMorePairsThanTheBufferIsCut) {
    std::string style = "<style>";
    Pairs first;
    for (u32 id = 1; id <= kCapacity + 2; ++id) {
        style += "<item id=\"" + std::to_string(id) + "\" value=\"" + std::to_string(id) + "\"/>";
        if (id <= kCapacity) first.emplace_back(id, static_cast<s32>(id));
    }
    const Pairs pairs = factory(style + "</style>");
    EXPECT_EQ(pairs, first);
    EXPECT_TRUE(hasReport(out, "*p_pnKeyValNum < capacity"));
    EXPECT_TRUE(hasReport(out, "SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)"));
    EXPECT_NE(out.find("p_pnKeyValNum(" + std::to_string(kCapacity) + ")\n"), std::string::npos);
}

TEST_F(FactoryDefaults, EmptyOrBrokenStyleGivesNoPairs) {
    for (const char* style : {"", "not XML", "<style><item id=\"1\" value="}) {
        SCOPED_TRACE(style);
        EXPECT_TRUE(factory(style).empty());
        EXPECT_TRUE(hasReport(out, "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)"));
    }
    factory("");  // the dynamic text of an empty style is empty too
    EXPECT_TRUE(hasReport(out, "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)"));
}

TEST(StyleToKeyVal, AppendsAtTheCountAndRaisesIt) {
    QxXmlDocument doc;
    ASSERT_TRUE(doc.LoadMem("<s><item id=\"5\" value=\"6\"/></s>", TIXML_ENCODING_UTF8));
    KeyVal set[3] = {{1, 1}, {0, 0}, {0, 0}};
    u32 count = 1;
    EXPECT_EQ(style2KeyVal(doc.RootElement(), set, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(set[1].key, 5u);
    EXPECT_EQ(set[1].value, 6);
    EXPECT_EQ(style2KeyVal(nullptr, set, &count), 0);
    EXPECT_EQ(count, 2u);
}

}  // namespace
