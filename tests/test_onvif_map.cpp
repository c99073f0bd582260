// The ONVIF Imaging mapping on its own: the standard's texts and the keys' integers both ways
// at the ends of what the style allows, the allowed values, the options built from the same
// limits, and the fields a style does not hold left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ImagingMap.h"
#include "support/TestSupport.h"

namespace onvif {
void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.path << "=" << e.text;
}
}  // namespace onvif

using namespace onvif;

namespace {

// A dynamic style as the controller hands it out: an IR cut mode whose automatic value the ISP
// no longer offers, shutter and near-limit lists named by their quantities, sliders that do not
// start at 0; no WDR, white balance or stabilisation items.
const char kStyle[] = R"(<?xml version="1.0" encoding="UTF-8" ?>
<style>
  <tab key="image">
    <item id="34" type="slider" min="0" max="100" value="50"/>
    <item id="2337" type="slider" min="10" max="60" value="20"/>
    <item id="2321" type="combo" value="2">
      <comboitem index="0" name="Soft"/><comboitem index="2" name="Normal"/><comboitem index="4" name="Sharp"/>
    </item>
    <item id="144" type="combo" value="1">
      <comboitem index="1" name="Day"/><comboitem index="2" name="Night"/><comboitem index="3" name="Timed"/>
    </item>
    <item id="145" type="slider" min="0" max="100" value="40"/>
    <item id="146" type="slider" min="10" max="90" value="70"/>
    <item id="147" type="slider" min="3" max="30" value="5"/>
    <item id="50" type="combo" value="0">
      <comboitem index="0" name="1/25"/><comboitem index="1" name="1/50"/><comboitem index="2" name="1/100"/>
    </item>
    <item id="1537" type="combo" value="0">
      <comboitem index="0" name="0.5m"/><comboitem index="1" name="3m"/>
    </item>
    <item id="2312" type="slider" min="0" max="255" value="128"/>
    <item id="2313" type="slider" min="0" max="255" value="128"/>
    <item id="16" type="combo" value="0">
      <comboitem index="0" name="Auto"/><comboitem index="3" name="IrisPriority"/>
    </item>
  </tab>
</style>)";

const Field& field(const std::string& setting) {
    for (const Field& f : fields()) {
        if (setting == f.setting) return f;
    }
    ADD_FAILURE() << "no field " << setting;
    return fields()[0];
}

#define IRCUT "Extension/Extension/IrCutFilterAutoAdjustment"
#define EXT3 "Extension/Extension/Extension/"

struct Both {
    const char* setting;
    s32 value;
    const char* text;
};

TEST(OnvifMap, ConvertsBothWaysAtTheEndsOfTheStyleRanges) {
    const ImagingMap map(kStyle);
    const Both cases[] = {
        {"Brightness", 0, "0"},
        {"Brightness", 100, "100"},
        {"ColorSaturation", 10, "10"},
        {"ColorSaturation", 60, "60"},
        {"Sharpness", 0, "0"},
        {"Sharpness", 4, "4"},
        {"IrCutFilter", 1, "ON"},
        {"IrCutFilter", 2, "OFF"},
        // The standard's fixed ranges laid over the style's, also one that does not start at 0.
        {IRCUT "[ToOn]/BoundaryOffset", 10, "-1"},
        {IRCUT "[ToOn]/BoundaryOffset", 50, "0"},
        {IRCUT "[ToOn]/BoundaryOffset", 90, "1"},
        {IRCUT "[ToOff]/BoundaryOffset", 0, "-1"},
        {IRCUT "[ToOff]/BoundaryOffset", 100, "1"},
        // Within the range: as short as the key's steps allow, without the arithmetic's noise.
        {IRCUT "[ToOff]/BoundaryOffset", 60, "0.2"},
        {EXT3 "NoiseReduction/Level", 128, "0.502"},
        {EXT3 "NoiseReduction/Level", 0, "0"},
        {EXT3 "NoiseReduction/Level", 255, "1"},
        {IRCUT "[ToOn]/ResponseTime", 3, "PT3S"},
        {IRCUT "[ToOff]/ResponseTime", 30, "PT30S"},
        // Exposure times in microseconds and the near limit in metres, from the names.
        {"Exposure/ExposureTime", 0, "40000"},
        {"Exposure/ExposureTime", 2, "10000"},
        {"Focus/NearLimit", 0, "0.5"},
        {"Focus/NearLimit", 1, "3"},
        {"Exposure/Mode", 0, "AUTO"},
    };
    for (const Both& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.text);
        std::string text, why;
        ASSERT_TRUE(map.toText(field(c.setting), c.value, text));
        EXPECT_EQ(text, c.text);
        s32 value = -1;
        ASSERT_TRUE(map.toValue(field(c.setting), c.text, value, why)) << why;
        EXPECT_EQ(value, c.value);
    }
}

TEST(OnvifMap, ReadsOtherTextsOfAnAllowedValueAsTheNearestOne) {
    const ImagingMap map(kStyle);
    const Both cases[] = {
        {"Brightness", 50, "49.6"},
        {"Brightness", 100, " 1e2 "},
        {EXT3 "NoiseReduction/Level", 128, "0.5"},
        {IRCUT "[ToOn]/ResponseTime", 90 / 3, "PT0.5M"},
        {"Exposure/ExposureTime", 2, "12000"},        // 10000 is nearer than 20000
        {"Exposure/ExposureTime", 0, "40000.00001"},  // a rounded end still names the end
        // AUTO writes the plain automatic mode, never a value that only reads as AUTO.
        {"Exposure/Mode", 0, "AUTO"},
    };
    for (const Both& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.text);
        s32 value = -1;
        std::string why;
        ASSERT_TRUE(map.toValue(field(c.setting), c.text, value, why)) << why;
        EXPECT_EQ(value, c.value);
    }
    // Iris priority and the timed day/night mode read as automatic.
    std::string text;
    ASSERT_TRUE(map.toText(field("Exposure/Mode"), 3, text));
    EXPECT_EQ(text, "AUTO");
    ASSERT_TRUE(map.toText(field("IrCutFilter"), 3, text));
    EXPECT_EQ(text, "AUTO");
}

TEST(OnvifMap, RefusesTextsOutsideTheOptionsAndSaysWhy) {
    const ImagingMap map(kStyle);
    const struct {
        const char* setting;
        const char* text;
        const char* why;
    } cases[] = {
        {"Brightness", "101", "outside 0 to 100"},
        {"Brightness", "-0.6", "outside 0 to 100"},
        {"Brightness", "abc", "not a number"},
        {"Brightness", "NaN", "not a number"},
        {"Brightness", "1e400", "not a number"},
        {"Brightness", "", "not a number"},
        {"ColorSaturation", "9.4", "outside 10 to 60"},
        {"Sharpness", "3", "not one of the values offered"},
        {"IrCutFilter", "AUTO", "not one of the modes offered"},
        {"IrCutFilter", "on", "not one of the modes offered"},
        {"Exposure/Mode", "MANUAL", "not one of the modes offered"},
        {EXT3 "NoiseReduction/Level", "1.01", "outside 0 to 1"},
        {IRCUT "[ToOn]/BoundaryOffset", "-1.5", "outside -1 to 1"},
        {"Exposure/ExposureTime", "50000", "outside 10000 to 40000"},
        {IRCUT "[ToOn]/ResponseTime", "PT2S", "outside PT3S to PT30S"},
        {IRCUT "[ToOn]/ResponseTime", "5", "not a duration"},
        {IRCUT "[ToOn]/ResponseTime", "P1Y", "not a duration"},
        {"WideDynamicRange/Level", "50", "not offered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " '" + c.text + "'");
        s32 value = -7;
        std::string why;
        EXPECT_FALSE(map.toValue(field(c.setting), c.text, value, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(value, -7);
    }
}

TEST(OnvifMap, LeavesOutTheFieldsWhoseKeysTheStyleLacks) {
    const ImagingMap map(kStyle);
    std::vector<std::string> present;
    for (const Field& f : fields()) {
        if (map.present(f)) present.emplace_back(f.setting);
    }
    const std::string ircut = IRCUT;
    const std::vector<std::string> expected = {"Brightness",
                                               "ColorSaturation",
                                               "Exposure/Mode",
                                               "Exposure/ExposureTime",
                                               "Focus/NearLimit",
                                               "IrCutFilter",
                                               "Sharpness",
                                               ircut + "[ToOn]/BoundaryOffset",
                                               ircut + "[ToOn]/ResponseTime",
                                               ircut + "[ToOff]/BoundaryOffset",
                                               ircut + "[ToOff]/ResponseTime",
                                               std::string(EXT3) + "NoiseReduction/Level"};
    EXPECT_EQ(present, expected);
    for (const Entry& e : map.options()) {
        EXPECT_EQ(e.path.find("WideDynamicRange"), std::string::npos);
        EXPECT_EQ(e.path.find("WhiteBalance"), std::string::npos);
        EXPECT_EQ(e.path.find("ImageStabilization"), std::string::npos);
    }
    // A document that does not parse offers nothing.
    const ImagingMap broken("<style><item id=\"34\"");
    EXPECT_FALSE(broken.present(field("Brightness")));
    EXPECT_TRUE(broken.options().empty());
}

TEST(OnvifMap, BuildsTheOptionsFromTheSameLimits) {
    const std::vector<Entry> options = ImagingMap(kStyle).options();
    const std::vector<Entry> expected = {
        {"Brightness/Min", "0"},
        {"Brightness/Max", "100"},
        {"ColorSaturation/Min", "10"},
        {"ColorSaturation/Max", "60"},
        {"Exposure/Mode", "AUTO"},
        {"Exposure/ExposureTime/Min", "10000"},
        {"Exposure/ExposureTime/Max", "40000"},
        {"Focus/NearLimit/Min", "0.5"},
        {"Focus/NearLimit/Max", "3"},
        {"IrCutFilterModes", "ON"},
        {"IrCutFilterModes", "OFF"},
        {"Sharpness/Min", "0"},
        {"Sharpness/Max", "4"},
        // The schema's order: every BoundaryType first.
        {IRCUT "/BoundaryType", "ToOn"},
        {IRCUT "/BoundaryType", "ToOff"},
        {IRCUT "/BoundaryOffset", "true"},
        {IRCUT "/ResponseTimeRange/Min", "PT3S"},
        {IRCUT "/ResponseTimeRange/Max", "PT30S"},
        {EXT3 "NoiseReductionOptions/Level", "true"},
    };
    EXPECT_EQ(options, expected);
}

TEST(OnvifMap, CoversEveryImagingKeyOfTheSampleCamera) {
    sensor_test::TempDeviceRoot root(true);
    std::string style;
    ASSERT_TRUE(
        sensor_test::readDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml", style));
    const ImagingMap map(style);
    for (const Field& f : fields()) {
        EXPECT_TRUE(map.present(f)) << f.setting;
    }
    // Each key of the table appears in exactly the rows that name it.
    std::vector<u32> keys;
    for (const Field& f : fields()) keys.push_back(f.key);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 147u), 2);
    EXPECT_EQ(keys.size(), 29u);
}

TEST(OnvifMap, ReadsTheStandardsDurationsAndNumbers) {
    double seconds = 0;
    EXPECT_TRUE(parseDuration("PT5S", seconds));
    EXPECT_EQ(seconds, 5);
    EXPECT_TRUE(parseDuration("P1DT1H1M1.5S", seconds));
    EXPECT_EQ(seconds, 86400 + 3600 + 60 + 1.5);
    for (const char* bad : {"", "P", "PT", "5S", "PT-1S", "PTS", "P1S", "PT1D", "PT1S2"}) {
        EXPECT_FALSE(parseDuration(bad, seconds)) << bad;
    }
    EXPECT_EQ(numberText(0.1), "0.1");
    EXPECT_EQ(numberText(-0.0), "0");
    EXPECT_EQ(numberText(1.0 / 3), "0.3333333333333333");
    EXPECT_EQ(numberText(1e6), "1000000");
}

}  // namespace
