// The one reading of a dynamic style: which item describes a key, what makes a range and a
// list, and what each allows; the readers (sensorctl's checks and console, ONVIF) share it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiStyle.h"

using uistyle::Limits;
using uistyle::Style;

namespace {

const char kStyle[] = R"(<?xml version="1.0" encoding="UTF-8" ?>
<style>
  <tab key="image" name="Image">
    <item id="34" name="Brightness" type="slider" min="0" max="100" step="5" value="50"/>
    <item id="34" name="Again" type="slider" min="200" max="300" value="250"/>
    <item id="2337" type="slider" min="60" max="10"/>
    <item id="-3" type="slider" min="0" max="9">
      <item id="2321" type="combo" value="2" min="0" max="100">
        <comboitem index="0" name="Soft"/><comboitem index="2" name="Normal"/>
      </item>
    </item>
    <item id="x" type="slider" min="0" max="9"/>
    <item id="96" type="button"><item id="97" type="hidden"/></item>
    <item id="2353" type="slider" min="-5" max="5" step="0"/>
  </tab>
  <tab key="lens">
    <group><item id="1537" type="combo"><comboitem index="7" name="3m"/></item></group>
  </tab>
</style>)";

TEST(UiStyle, TabsHoldEachKeysFirstItemInDocumentOrder) {
    const Style style(kStyle);
    ASSERT_TRUE(style.parsed());
    ASSERT_EQ(style.tabs().size(), 2u);
    EXPECT_EQ(style.tabs()[0].name, "Image");
    EXPECT_EQ(style.tabs()[1].name, "lens") << "a tab without a name is called by its key";
    std::vector<u32> ids;
    for (const auto& tab : style.tabs()) {
        for (const auto& item : tab.items) ids.push_back(item.id);
    }
    // The second 34, the negative and the non-number ids make no item; nested items count.
    EXPECT_EQ(ids, (std::vector<u32>{34, 2337, 2321, 96, 97, 2353, 1537}));
    EXPECT_EQ(style.item(97)->depth, 1) << "inside item 96";
    EXPECT_EQ(style.item(2321)->depth, 0) << "inside an element that is no item";
    EXPECT_EQ(style.item(34)->name, "Brightness");
    EXPECT_EQ(style.item(34)->step, 5);
    EXPECT_EQ(style.item(2353)->step, 1) << "a step of 0 is read as 1";
    EXPECT_EQ(style.item(u32(-3)), nullptr);
}

struct Allowed {
    u32 key;
    bool limited;          // the style limits the key
    std::vector<s32> yes;  // values it allows
    std::vector<s32> no;   // values it refuses
    const char* text;      // what it allows, in words
};

TEST(UiStyle, EachKeyAllowsWhatItsFirstItemsRangeOrListSays) {
    const Style style(kStyle);
    const Allowed cases[] = {
        {34, true, {0, 100}, {-1, 101, 250}, "0..100"},   // the first item's range
        {2337, false, {}, {}, ""},                        // min > max: no range
        {2321, true, {0, 2}, {1, 3, 100}, "one of 0 2"},  // the list wins over the range
        {96, false, {}, {}, ""},                          // neither
        {2353, true, {-5, 0, 5}, {-6, 6}, "-5..5"},       // negative bounds
        {1537, true, {7}, {0, 8}, "one of 7"},            // deeper in the tab
        {12345, false, {}, {}, ""},                       // no item
    };
    for (const Allowed& c : cases) {
        SCOPED_TRACE(c.key);
        const Limits* limits = style.limits(c.key);
        ASSERT_EQ(limits != nullptr, c.limited);
        if (limits == nullptr) continue;
        for (s32 v : c.yes) EXPECT_TRUE(limits->allows(v)) << v;
        for (s32 v : c.no) EXPECT_FALSE(limits->allows(v)) << v;
        EXPECT_EQ(limits->allowedText(), c.text);
    }
}

TEST(UiStyle, ATextThatDoesNotParseHasNoTabsAndNoLimits) {
    for (const char* text : {"", "<style><item id=\"34\"", "not xml"}) {
        const Style style(text);
        EXPECT_FALSE(style.parsed()) << text;
        EXPECT_TRUE(style.tabs().empty());
        EXPECT_EQ(style.limits(34), nullptr);
    }
}

TEST(UiStyle, TheSameTextIsReadOnceAndAnotherTextAgain) {
    const auto first = Style::of(kStyle);
    EXPECT_EQ(Style::of(std::string(kStyle)), first);
    const auto other = Style::of("<style/>");
    EXPECT_NE(other, first);
    EXPECT_TRUE(other->parsed());
    EXPECT_TRUE(first->item(34) != nullptr) << "a model handed out stays whole";
}

}  // namespace
