// The exported free functions and globals, declared here as a host built against the
// library's interface declares them (not through the library's header): each one links by
// exactly these signatures and answers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ia/ia_ioctrl.h"
#include "sim/DeviceNamespace.h"
#include "technic/ModuleConfigure.h"
#include "technic/QxTypes.h"

// A host's buffer for a whole set: the rows a controller allocates for its map before init,
// more than any set holds.
constexpr u32 kHostSet = 150;

// --- the records, as the interface lays them out ---
struct KeyVal {
    u32 key;
    s32 value;
};
struct ModuleConfig {
    s32 nModuleId;
    char szParameters[256];
    char szDetail[512];
};
struct LanguageConfig {
    s32 nLanguageId;
    char szLanguageName[32];
    char* szLanguageFile;
    char* szCommonFile;
};
struct SysConfig {
    ModuleConfig moduleConfig;
    u32 nSchemeSum;
    u32 nLanguageSum;
    LanguageConfig* pstLanguageConfig;
    char* szUIStyle;
    u32 nDeviceType;
};

// --- the exported globals and free functions ---
extern bool g_bShoWBeawayFalg;
extern int g_nDebugLevel;
extern bool g_bEnAssert;
void setshowBeawayFalg(bool);
bool getshowBeawayFalg();
void updateDebugLevel();

int initSysConf(int, const ModuleConfigure&, SysConfig*);
void uinitSysConf(SysConfig*);
int getDetailFieldTou32(const char*, const char*, u32*);
int getDetailFieldToStr(const char*, const char*, char*);

int mergeStyle(ModuleConfig*, char**, char*);
int updateStyleTab(TiXmlDocument*, const char*, const char*, const TiXmlElement*);
int getDnaStyle(int, const char*, std::string&, bool);
int doDnaStyle(TiXmlElement*, int, const ia_dynamic_params_attr_st*);
int doCustomizeStyle(TiXmlElement*, int, ia_dynamic_params_attr_st*);
int getNodebyCmdId(TiXmlElement*, int, TiXmlElement*&);
int getDnaValbyCmdId(TiXmlElement*, int, int&);
int ModifyNodebyCmdId(TiXmlElement*, int);
int DeleteNode(TiXmlElement*, TiXmlElement*);
int getFctData(int, char*, KeyVal*, u32*, bool);
int style2KeyVal(TiXmlElement*, KeyVal*, u32*);

INT64 getFileLen(const char*);
int loadFromFile(const char*, char*, INT64);
int saveToFile(char*, char*, INT64);
int keyValFromFile(char*, KeyVal*, u32);
int keyValToFile(char*, KeyVal*, u32);
int getVersion(u32*);
int setVersion(u32);

void keyval_st2str(std::string&, KeyVal*, u32);
int keyval_str2st(const std::string&, KeyVal*, u32*);
int keyval_correct(int, KeyVal*, u32);

namespace {

// A device root of the test's own: the folders the stored files and the error log need.
class HostDevice : public testing::Test {
  protected:
    void SetUp() override {
        // Outside /tmp, which is the device's once the device is at its paths.
        char pattern[] = "/dev/shm/sensor-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        for (const char* folder : {"/mnt/mtd/code/config_file", "/mnt/mtd/log", "/mnt/mtd/sign",
                                   "/tmp", "/mnt/mtd/code/factory_setting"}) {
            std::filesystem::create_directories(m_root + folder);
        }
        ASSERT_EQ("", device_ns::enter(m_root));
    }
    void TearDown() override { EXPECT_TRUE(device_ns::removeRoot(m_root)); }

  private:
    std::string m_root;
};

TEST_F(HostDevice, FlagsAndDebugValues) {
    setshowBeawayFalg(false);
    EXPECT_FALSE(getshowBeawayFalg());
    EXPECT_FALSE(g_bShoWBeawayFalg);
    setshowBeawayFalg(true);
    EXPECT_TRUE(g_bShoWBeawayFalg);
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel, 1);
    EXPECT_FALSE(g_bEnAssert);
}

TEST_F(HostDevice, SystemConfigurationAndDetailFields) {
    testing::internal::CaptureStdout();  // no machine information: reported
    SysConfig conf{};
    ModuleConfigure module;
    module.setDetail("(max_scheme=3)");
    EXPECT_EQ(initSysConf(1, module, &conf), 0);
    EXPECT_EQ(conf.nSchemeSum, 3u);
    uinitSysConf(&conf);
    EXPECT_EQ(conf.szUIStyle, nullptr);
    testing::internal::GetCapturedStdout();

    u32 schemes = 0;
    EXPECT_EQ(getDetailFieldTou32("(max_scheme=4)", "max_scheme", &schemes), 0);
    EXPECT_EQ(schemes, 4u);
    char value[10] = {};
    EXPECT_EQ(getDetailFieldToStr("(lensType=motor)", "lensType", value), 0);
    EXPECT_STREQ(value, "motor");
}

TEST_F(HostDevice, StyleFunctions) {
    ModuleConfig module{};
    std::strcpy(module.szDetail, "(isInfrared=0)");
    char* style = static_cast<char*>(std::malloc(64));
    std::strcpy(style, "<s><tab key=\"a\"/><tab key=\"b\"/></s>");
    char diversity[] = "<c isInfrared=\"0\"><Delete tab_key=\"a\"/></c>";
    EXPECT_EQ(mergeStyle(&module, &style, diversity), 0);
    EXPECT_EQ(std::string(style).find("key=\"a\""), std::string::npos);
    std::free(style);

    TiXmlDocument doc;
    doc.Parse(
        "<s><tab key=\"a\"><item id=\"34\" value=\"5\"><c index=\"1\"/><c index=\"2\"/>"
        "</item></tab><tab key=\"b\"/></s>");
    TiXmlElement* root = doc.RootElement();
    EXPECT_EQ(updateStyleTab(&doc, "Delete", "b", nullptr), 0);

    ia_dynamic_params_attr_st range{};
    range.def_value = 2;
    range.items_cnt = 1;
    range.item[0] = 2;
    EXPECT_EQ(doDnaStyle(root, 34, &range), 0);
    int value = 0;
    EXPECT_EQ(getDnaValbyCmdId(root, 34, value), 0);
    EXPECT_EQ(value, 2);
    ia_dynamic_params_attr_st custom{};
    EXPECT_EQ(doCustomizeStyle(root, 34, &custom), 0);
    EXPECT_EQ(custom.items_cnt, 1u);
    EXPECT_EQ(ModifyNodebyCmdId(root, 34), 0);
    TiXmlElement* found = nullptr;
    EXPECT_EQ(getNodebyCmdId(root, 34, found), 0);
    ASSERT_NE(found, nullptr);

    KeyVal set[kHostSet] = {};
    u32 count = 0;
    EXPECT_EQ(style2KeyVal(root, set, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DeleteNode(root, found), 0);

    std::string dynamic;
    EXPECT_EQ(getDnaStyle(1, "<s><item id=\"34\" value=\"7\"/></s>", dynamic, true), 0);
    EXPECT_NE(dynamic.find("value=\"7\""), std::string::npos);
    char text[] = "<s><item id=\"34\" value=\"7\"/></s>";
    count = 0;
    EXPECT_EQ(getFctData(1, text, set, &count, true), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(set[0].key, 34u);
}

TEST_F(HostDevice, FileFunctions) {
    char path[] = "/mnt/mtd/code/config_file/sensor0.cfg";
    char data[] = "abcd";
    EXPECT_EQ(saveToFile(path, data, 4), 4);
    EXPECT_EQ(getFileLen(path), 4);
    char back[5] = {};
    EXPECT_EQ(loadFromFile(path, back, 4), 4);
    EXPECT_STREQ(back, "abcd");

    KeyVal set[2] = {{34, 50}, {2384, 1}};
    EXPECT_EQ(keyValToFile(path, set, 2), 0);
    KeyVal read[2] = {{34, 0}, {2384, 0}};  // the set's keys; the file gives their values
    EXPECT_EQ(keyValFromFile(path, read, 2), 0);
    EXPECT_EQ(read[0].value, 50);
    EXPECT_EQ(read[1].value, 1);

    EXPECT_EQ(setVersion(8), 0);
    u32 version = 0;
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version, 8u);
}

TEST_F(HostDevice, TextAndCorrection) {
    KeyVal set[kHostSet] = {};
    u32 count = 0;
    EXPECT_EQ(keyval_str2st("(34,50)(2384,1)", set, &count), 0);
    EXPECT_EQ(count, 2u);
    std::string text;
    keyval_st2str(text, set, count);
    EXPECT_EQ(text, "(34,50)(2384,1)");
    EXPECT_EQ(keyval_correct(0, set, count), 0);
}

}  // namespace

// The controller's own steps of init and uinit are not part of what the library exports; its
// operations are.
TEST(ExportedMembers, InternalStepsOfTheControllerStayHidden) {
    for (const char* hidden :
         {"_ZN17ISensorController18allocateSchemeSetsEv",
          "_ZN17ISensorController14buildKeyCmdMapEv", "_ZN17ISensorController13releaseArraysEv"}) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, hidden), nullptr) << hidden;
    }
    EXPECT_NE(dlsym(RTLD_DEFAULT, "_ZN17ISensorController5flushEv"), nullptr);
}
