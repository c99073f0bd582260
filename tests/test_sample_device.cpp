// The sample device tree of examples/device: for each family the module configuration, the
// machine information and the style documents load, the merged and the dynamic style parse back
// and the factory set begins with the scheme keys 8000 to 8004.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "support/StyleSupport.h"
#include "support/TestSupport.h"
#include "technic/MachineInfo.h"
#include "technic/ModuleConfigure.h"
#include "technic/QxXmlDocument.h"

using namespace sensor_test;
using namespace sensor_test::style;

namespace {

const char kMachineInfo[] = "/mnt/mtd/code/factory_setting/machineinfo.ini";

struct Family {
    const char* name;
    int deviceType;
    int channel;
    const char* model;
    const char* code;
    size_t module;             // index among the hardware's modules
    size_t keys;               // pairs of the factory set with both show flags off
    std::vector<u32> present;  // keys the merge must have kept or added
    std::vector<u32> absent;   // keys the merge must have removed
};

const Family kFamilies[] = {
    {"plain", 1, 1, "Hi3516AV200", "IPC-B8-4M-VF", 0, 97, {160, 224, 1536, 82}, {9000, 8201}},
    {"plain_fixed", 1, 1, "Hi3516AV200", "IPC-B8-4M-FX", 0, 67, {34, 49}, {160, 224, 1536, 82}},
    {"dome", 4, 1, "Hi3519AV100", "SD-4M-30X", 0, 134, {1571, 9406, 224}, {8201}},
    {"thermal", 13, 2, "Hi3519AV100", "TD-2D-384", 1, 41, {8201, 8217, 8231}, {768, 160}},
};

class SampleDevice : public StyleQueryTest, public testing::WithParamInterface<Family> {
  protected:
    void SetUp() override {
        StyleQueryTest::SetUp();
        std::string info;
        ASSERT_TRUE(readDeviceFile(kMachineInfo, info));
        const size_t at = info.find("DeviceType=1");
        ASSERT_NE(at, std::string::npos);
        info.replace(at, 12, "DeviceType=" + std::to_string(GetParam().deviceType));
        writeDeviceFile(kMachineInfo, info);
    }
    void TearDown() override {
        uinitSysConf(&conf);
        StyleQueryTest::TearDown();
    }

    TempDeviceRoot root{true};
    SysConfig conf{};
};

TEST_P(SampleDevice, WholeTreeLoadsAndGivesAFactorySetStartingWithTheSchemeKeys) {
    const Family& family = GetParam();
    MachineInfo info;
    ASSERT_TRUE(SystemInfoParser::parseMachineInfo(kMachineInfo, info));
    EXPECT_EQ(info.getDeviceType(), family.deviceType);
    EXPECT_EQ(info.getHardwareModel(), "Hi3516AV200");
    std::vector<ModuleConfigure> modules;
    ASSERT_TRUE(ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", family.model,
                                             family.code, modules));
    ASSERT_GT(modules.size(), family.module);

    // The ISP reports exposure mode 16 with its own default, when the family has the item.
    platform_sim::setIspRange(family.channel - 1, 16, listRange(1, {0, 1}));

    std::string out = captureStdout(
        [&] { EXPECT_EQ(initSysConf(family.channel, modules[family.module], &conf), 0); });
    EXPECT_FALSE(hasAnyReport(out)) << out;
    QxXmlDocument merged;
    ASSERT_TRUE(merged.LoadMem(conf.szUIStyle, TIXML_ENCODING_UTF8));
    std::string mergedFile;
    ASSERT_TRUE(readDeviceFile(UI_MERGE_STYLE_FILE, mergedFile));
    EXPECT_EQ(mergedFile, conf.szUIStyle);

    std::string dynamic;
    out = captureStdout([&] { getDnaStyle(family.channel, conf.szUIStyle, dynamic, false); });
    EXPECT_FALSE(hasAnyReport(out)) << out;
    QxXmlDocument dynamicDoc;
    ASSERT_TRUE(dynamicDoc.LoadMem(dynamic.c_str(), TIXML_ENCODING_UTF8));

    std::vector<KeyVal> set(sensor_keys::kMapRoom);
    u32 count = 0;
    out = captureStdout(
        [&] { getFctData(family.channel, conf.szUIStyle, set.data(), &count, false); });
    EXPECT_FALSE(hasAnyReport(out)) << out;
    ASSERT_GE(count, 5u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(set[i].key, 8000 + i);
    EXPECT_EQ(count, family.keys);
    EXPECT_LE(count, sensor_keys::kRowCount);

    std::set<u32> keys;
    for (u32 i = 0; i < count; ++i) {
        EXPECT_TRUE(keys.insert(set[i].key).second) << "key " << set[i].key << " twice";
        const auto& map = mapKeys();
        EXPECT_NE(std::find(map.begin(), map.end(), set[i].key), map.end())
            << "key " << set[i].key << " is not in the map";
        if (set[i].key == 16) {
            EXPECT_EQ(set[i].value, 1);
        }
    }
    for (u32 key : family.present) EXPECT_EQ(keys.count(key), 1u) << key;
    for (u32 key : family.absent) EXPECT_EQ(keys.count(key), 0u) << key;
}

// init merges the style once and takes the factory set from the merged document itself: the
// same pairs as the dynamic style of the channel's merged text gives.
TEST_P(SampleDevice, InitTakesTheFactorySetOfItsMergedStyle) {
    const Family& family = GetParam();
    MachineInfo info;
    ASSERT_TRUE(SystemInfoParser::parseMachineInfo(kMachineInfo, info));
    std::vector<ModuleConfigure> modules;
    ASSERT_TRUE(ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", family.model,
                                             family.code, modules));
    ASSERT_GT(modules.size(), family.module);
    platform_sim::setIspRange(family.channel - 1, 16, listRange(1, {0, 1}));
    platform_sim::setSleepScale(0.001);

    ISensorController c;
    c.setChannelID(family.channel);
    std::vector<KeyVal> fromText(sensor_keys::kMapRoom);
    u32 count = 0;
    captureStdout([&] {
        ASSERT_TRUE(c.init(modules[family.module]));
        setshowBeawayFalg(false);  // as it stood when init took the factory set
        getFctData(family.channel, c.m_stSysConf.szUIStyle, fromText.data(), &count, true);
    });
    ASSERT_EQ(c.m_nKeyValSum, count);
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(c.m_pFctKeyVal[i].key, fromText[i].key) << i;
        EXPECT_EQ(c.m_pFctKeyVal[i].value, fromText[i].value) << i;
    }
    captureStdout([&] { c.uinit(); });
    platform_sim::setSleepScale(1.0);
}

INSTANTIATE_TEST_SUITE_P(Families, SampleDevice, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
