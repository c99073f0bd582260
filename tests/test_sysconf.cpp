// System configuration: detail fields, the scheme count, the device-type check, the choice of
// the style documents by device type and channel, the module texts and the show-beaway flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ISensorController.h"
#include "support/StyleSupport.h"
#include "support/TestSupport.h"

using namespace sensor_test;
using namespace sensor_test::style;

namespace {

const char kDeviceTypeCondition[] =
    "DeviceType::IPCAMERA == p_stSysConf->nDeviceType || DeviceType::FACE_DETECT == "
    "p_stSysConf->nDeviceType || DeviceType::VEHICLE_DETECT == p_stSysConf->nDeviceType || "
    "DeviceType::AIMULTI_OBJECT_DETECT == p_stSysConf->nDeviceType || DeviceType::IPDOME == "
    "p_stSysConf->nDeviceType || DeviceType::LPR == p_stSysConf->nDeviceType || DeviceType::IPP "
    "== p_stSysConf->nDeviceType || DeviceType::HUMAN_TEMPERATURE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE == p_stSysConf->nDeviceType || DeviceType::FISHEYE "
    "== p_stSysConf->nDeviceType || DeviceType::DOMECORE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::DOMECORE_THERMAL_DEVICE == p_stSysConf->nDeviceType";
static_assert(sizeof(kDeviceTypeCondition) == 809);

const std::string kStyleFolder = "/hd1/moduleConfig/sensorConfig/style/";
const std::string kDiversityFolder = "/hd1/moduleConfig/sensorConfig/styleDiversity/";

struct FamilyFiles {
    const char* family;
    const char* style;
    const char* diversity;
};
const FamilyFiles kFamilies[] = {
    {"plain", "Style.xml", "StyleDiversity.xml"},
    {"dome", "Style_dome.xml", "StyleDiversity_dome.xml"},
    {"thermal", "Style_Thermal.xml", "StyleDiversity_Thermal.xml"},
};

// Each family's style names its family; each diversity document marks the first tab with its
// own family, so the merged text tells which two documents were loaded.
void writeFamilyDocuments() {
    for (const FamilyFiles& f : kFamilies) {
        writeDeviceFile(kStyleFolder + f.style,
                        std::string("<style family=\"") + f.family +
                            "\"><tab key=\"t1\"/><tab key=\"t2\"/></style>");
        writeDeviceFile(kDiversityFolder + f.diversity,
                        std::string("<c isInfrared=\"1\"><Modify tab_key=\"t1\"><tab key=\"t1\" "
                                    "div=\"") +
                            f.family + "\"/></Modify></c>");
    }
}

void writeMachineInfo(const std::string& deviceType) {
    writeDeviceFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                    "[info]\nDeviceType=" + deviceType + "\nHardwareModel=Hi3516AV200\n");
}

ModuleConfigure module(const std::string& detail, const std::string& parameters = "(p=1)") {
    ModuleConfigure m;
    m.setModuleId(7);
    m.setDetail(detail);
    m.setParameters(parameters);
    return m;
}

class SystemConfiguration : public testing::Test {
  protected:
    void SetUp() override { writeFamilyDocuments(); }
    void TearDown() override { uinitSysConf(&conf); }

    std::string init(int channel, const ModuleConfigure& m) {
        return captureStdout([&] { EXPECT_EQ(initSysConf(channel, m, &conf), 0); });
    }

    TempDeviceRoot root;
    SysConfig conf{};
};

// The first attribute of that name in the text (the root's "family", the first tab's "div").
std::string rootAttribute(const char* xml, const char* name) {
    const std::string text = xml;
    const std::string key = std::string(name) + "=\"";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size();
    return text.substr(begin, text.find('"', begin) - begin);
}

TEST(DetailFields, NumericValueReadWithAtoiRules) {
    struct Case {
        const char* detail;
        int result;
        u32 value;
    };
    const Case cases[] = {
        {"(max_scheme=2)(isInfrared=1)", 0, 2},
        {"(isInfrared=1)(max_scheme=3)", 0, 3},
        {"(max_scheme= 7)", 0, 7},
        {"(max_scheme=5x)", 0, 5},
        {"(max_scheme=abc)", 0, 0},
        {"(max_scheme=-1)", 0, 0xFFFFFFFFu},
        {"(max_scheme=0000000012345)", 0, 1},  // only the first 9 characters count
        {"(isInfrared=1)", -1, 99},
        {"(max_scheme=2", -1, 99},
        {"(max_scheme)", -1, 99},
        {"", -1, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        u32 value = 99;
        EXPECT_EQ(getDetailFieldTou32(c.detail, "max_scheme", &value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST(DetailFields, TextValueIsCutToNineCharactersInsideTheCallersBuffer) {
    char buffer[16];
    std::memset(buffer, 0, 10);
    std::memset(buffer + 10, 'X', 6);
    const std::string out = captureStdout(
        [&] { EXPECT_EQ(getDetailFieldToStr("(lens=1234567890abc)", "lens", buffer), 0); });
    EXPECT_EQ(std::string(buffer), "123456789");
    EXPECT_NE(out.find("file:sensor.cpp fun:getDetailFieldToStr line:"), std::string::npos);
    EXPECT_NE(out.find("length <= 9   ~~~Assertion failed."), std::string::npos);
    EXPECT_NE(out.find("detail field(lens) length(13) cut to 9\n"), std::string::npos);
    EXPECT_EQ(std::string(buffer + 10, 6), "XXXXXX");

    char small[10] = {};
    EXPECT_EQ(captureStdout(
                  [&] { EXPECT_EQ(getDetailFieldToStr("(a=1)(lens=motor)", "lens", small), 0); }),
              "");  // a value that fits is not reported
    EXPECT_STREQ(small, "motor");
    EXPECT_EQ(getDetailFieldToStr("(lens=motor", "lens", small), -1);
}

TEST(DetailFields, FirstOccurrenceOfTheNameCounts) {
    char value[10] = {};
    EXPECT_EQ(getDetailFieldToStr("(isInfraredCut=5)(isInfrared=1)", "isInfrared", value), 0);
    EXPECT_STREQ(value, "5");
}

TEST_F(SystemConfiguration, DocumentsChosenByDeviceTypeAndChannel) {
    struct Case {
        int type;
        int channel;
        const char* family;
    };
    const Case cases[] = {
        {1, 1, "plain"},  {1, 2, "plain"},    {8, 2, "plain"},  {9, 1, "plain"},
        {11, 2, "plain"}, {15, 2, "plain"},   {16, 1, "plain"}, {18, 2, "plain"},
        {13, 1, "plain"}, {13, 2, "thermal"}, {14, 1, "plain"}, {14, 2, "thermal"},
        {17, 1, "plain"}, {17, 2, "thermal"}, {19, 1, "dome"},  {19, 2, "thermal"},
        {4, 1, "dome"},   {4, 2, "dome"},     {20, 2, "dome"},  {104, 1, "dome"},
        {2, 1, "dome"},   {2, 2, "dome"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channel " << c.channel);
        writeMachineInfo(std::to_string(c.type));
        uinitSysConf(&conf);
        init(c.channel, module("(isInfrared=1)"));
        EXPECT_EQ(conf.nDeviceType, static_cast<u32>(c.type));
        EXPECT_EQ(rootAttribute(conf.szUIStyle, "family"), c.family);
        EXPECT_EQ(rootAttribute(conf.szUIStyle, "div"), c.family);
    }
}

TEST_F(SystemConfiguration, UnacceptedDeviceTypeIsReportedVerbatim) {
    writeMachineInfo("2");
    const std::string out = init(1, module(""));
    EXPECT_TRUE(hasReport(out, kDeviceTypeCondition));
    EXPECT_NE(out.find("machineinfo, devicetype(2) error, must be 1 or 4 or 8 or 9 or 13\n"),
              std::string::npos);

    writeMachineInfo("104");
    uinitSysConf(&conf);
    EXPECT_FALSE(hasReport(init(1, module("")), kDeviceTypeCondition));
}

TEST_F(SystemConfiguration, MachineInfoWithLettersOrMissingGivesTypeZeroAndDome) {
    writeMachineInfo("abc");
    std::string out = init(1, module(""));
    EXPECT_EQ(conf.nDeviceType, 0u);
    EXPECT_TRUE(hasReport(out, kDeviceTypeCondition));
    EXPECT_EQ(rootAttribute(conf.szUIStyle, "family"), "dome");

    removeDeviceFile("/mnt/mtd/code/factory_setting/machineinfo.ini");
    uinitSysConf(&conf);
    out = init(1, module(""));
    EXPECT_TRUE(hasReport(out,
                          "SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/"
                          "machineinfo.ini\", machineInfo)"));
    EXPECT_TRUE(hasReport(out, kDeviceTypeCondition));
    EXPECT_EQ(rootAttribute(conf.szUIStyle, "family"), "dome");
}

TEST_F(SystemConfiguration, SchemeCountFromMaxScheme) {
    struct Case {
        const char* detail;
        u32 schemes;
    };
    const Case cases[] = {
        {"(max_scheme=2)(isInfrared=1)", 2},
        {"(isInfrared=1)(max_scheme=2)", 2},
        {"(isInfrared=1)", 4},
        {"(max_scheme=x)", 0},
        {"(max_scheme=3", 4},
    };
    writeMachineInfo("1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        uinitSysConf(&conf);
        init(1, module(c.detail));
        EXPECT_EQ(conf.nSchemeSum, c.schemes);
    }
}

TEST_F(SystemConfiguration, ModuleTextsAreCopiedAndCutToTheirFields) {
    writeMachineInfo("1");
    std::string out = init(1, module("(max_scheme=2)", "(sensor=imx334)"));
    EXPECT_EQ(conf.moduleConfig.nModuleId, 7);
    EXPECT_STREQ(conf.moduleConfig.szDetail, "(max_scheme=2)");
    EXPECT_STREQ(conf.moduleConfig.szParameters, "(sensor=imx334)");
    EXPECT_FALSE(hasAnyReport(out));

    uinitSysConf(&conf);
    out = init(1, module(std::string(600, 'd'), std::string(300, 'p')));
    EXPECT_EQ(std::string(conf.moduleConfig.szDetail), std::string(511, 'd'));
    EXPECT_EQ(std::string(conf.moduleConfig.szParameters), std::string(255, 'p'));
    EXPECT_TRUE(hasReport(out, "configure.getDetail().size() < sizeof(moduleConfig.szDetail)"));
    EXPECT_TRUE(
        hasReport(out, "configure.getParameters().size() < sizeof(moduleConfig.szParameters)"));
}

TEST_F(SystemConfiguration, MissingDocumentsAreReportedAndLeaveAnEmptyStyle) {
    writeMachineInfo("1");
    removeDeviceFile(kStyleFolder + "Style.xml");
    removeDeviceFile(kDiversityFolder + "StyleDiversity.xml");
    const std::string out = init(1, module("(isInfrared=1)"));
    EXPECT_TRUE(hasReport(out,
                          "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                          "getFileLen(strStyleFileName.c_str())) > 0"));
    EXPECT_TRUE(hasReport(out,
                          "loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
                          "getFileLen(strStyleDivFileName.c_str())) > 0"));
    ASSERT_NE(conf.szUIStyle, nullptr);
    EXPECT_STREQ(conf.szUIStyle, "");
    EXPECT_EQ(conf.nLanguageSum, 0u);
    EXPECT_EQ(conf.pstLanguageConfig, nullptr);
}

TEST_F(SystemConfiguration, UinitFreesTheOwnedTexts) {
    writeMachineInfo("1");
    init(1, module(""));
    LanguageConfig languages[2] = {};
    for (LanguageConfig& l : languages) {
        l.szLanguageFile = static_cast<char*>(std::calloc(4, 1));
        l.szCommonFile = static_cast<char*>(std::calloc(4, 1));
    }
    conf.pstLanguageConfig = languages;
    conf.nLanguageSum = 2;
    uinitSysConf(&conf);
    EXPECT_EQ(conf.szUIStyle, nullptr);
    EXPECT_EQ(languages[1].szLanguageFile, nullptr);
    EXPECT_EQ(languages[1].szCommonFile, nullptr);
    conf.pstLanguageConfig = nullptr;
}

TEST(ShowBeawayFlag, IsProcessWideAndTrueByDefault) {
    EXPECT_TRUE(getshowBeawayFalg());
    setshowBeawayFalg(false);
    EXPECT_FALSE(getshowBeawayFalg());
    EXPECT_FALSE(g_bShoWBeawayFalg);
    setshowBeawayFalg(true);
    EXPECT_TRUE(getshowBeawayFalg());
}

}  // namespace
