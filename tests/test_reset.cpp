// Tearing a channel down and the reset to factory settings: uinit releases everything once,
// init may follow it, a reset leaves every scheme at the factory set with scheme 0 in force,
// and the module configuration of the new start comes from the kept copy or the module file.
#include <gtest/gtest.h>

#include "support/LifeSupport.h"

namespace sensor_test {
namespace {

class ResetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_sim::resetIsp();
        platform_sim::clearShellCommands();
        platform_sim::setSleepScale(0);
        writeSmallDevice();
    }
    void TearDown() override {
        c.uinit();
        removeSignFile();
        platform_sim::setSleepScale(1);
    }

    // Stored user settings in every scheme, scheme 0 in time-schedule mode.
    void storeUserSchemes(u32 schemes) {
        for (u32 s = 0; s < schemes; ++s) {
            auto set = withValue(smallStyleSet(), KEY_BRIGHTNESS, 10 + s32(s));
            writeKeyValFile(schemeFile(int(s)), withValue(set, KEY_SCHEME_MODE, 1));
        }
        writeVersionFile(8);
    }

    TempDeviceRoot root;
    ISensorController c;
};

TEST_F(ResetTest, UinitReleasesEverythingOnceAndNothingTheSecondTime) {
    c.init(moduleConfigure("(max_scheme=4)"));
    ASSERT_EQ(c.getSensorStatus(), 1);

    c.uinit();
    EXPECT_EQ(c.getSensorStatus(), 0);
    EXPECT_EQ(c.m_ppUserKeyVal, nullptr);
    EXPECT_EQ(c.m_pFctKeyVal, nullptr);
    EXPECT_EQ(c.m_pstKeyValTmp, nullptr);
    EXPECT_EQ(c.m_pstKeyValCopy, nullptr);
    EXPECT_EQ(c.m_pKeyCmdMap, nullptr);
    EXPECT_EQ(c.m_nKeyValSum, 0u);
    EXPECT_EQ(c.m_nCurScheme, -1);
    EXPECT_EQ(c.m_nLastScheme, -1);
    EXPECT_EQ(c.m_nFlags.load(), 0u);
    EXPECT_FALSE(c.m_pSensorThread->isRunning());

    c.uinit();
    EXPECT_EQ(c.getSensorStatus(), 0);
}

TEST_F(ResetTest, UinitOfAFreshControllerDoesNothing) {
    c.uinit();
    EXPECT_EQ(c.getSensorStatus(), 0);
    int mode = 0;
    c.getParamMode(mode);
    EXPECT_EQ(mode, 1);
}

TEST_F(ResetTest, InitAfterUinitBringsTheChannelBack) {
    c.init(moduleConfigure("(max_scheme=4)"));
    c.setParamMode(0);
    c.setParamScheme(2);
    c.uinit();
    int mode = 0;
    c.getParamMode(mode);
    EXPECT_EQ(mode, 1);

    EXPECT_TRUE(c.init(moduleConfigure("(max_scheme=2)")));
    EXPECT_EQ(c.getSensorStatus(), 1);
    EXPECT_TRUE(c.m_pSensorThread->isRunning());
    EXPECT_EQ(c.m_stSysConf.nSchemeSum, 2u);
    EXPECT_EQ(c.m_nCurScheme, 0);
    EXPECT_EQ(setOf(c, 2), firstScheme0());  // the factory set of the new start
    EXPECT_EQ(c.setParameter(KEY_BRIGHTNESS, 66, true), 0);
    int brightness = 0;
    EXPECT_TRUE(c.getParameter(KEY_BRIGHTNESS, brightness));
    EXPECT_EQ(brightness, 66);
}

TEST_F(ResetTest, InitOnAnInitialisedChannelStartsItAfresh) {
    c.init(moduleConfigure("(max_scheme=4)"));
    EXPECT_TRUE(c.init(moduleConfigure("(max_scheme=3)")));
    EXPECT_EQ(c.getSensorStatus(), 1);
    EXPECT_EQ(c.m_stSysConf.nSchemeSum, 3u);
    EXPECT_TRUE(c.m_pSensorThread->isRunning());
}

TEST_F(ResetTest, ResetLeavesEverySchemeAtTheFactorySet) {
    storeUserSchemes(4);
    c.init(moduleConfigure("(max_scheme=4)"));
    ASSERT_TRUE(c.m_bTimedScheme);
    platform_sim::clearShellCommands();

    EXPECT_TRUE(c.resetParameters());

    EXPECT_EQ(platform_sim::shellCommands(),
              std::vector<std::string>{"rm -rf /mnt/mtd/code/config*/sensor*"});
    for (int s = 0; s < 4; ++s) {
        const auto expected = s == 0 ? firstScheme0() : smallStyleSet();
        EXPECT_EQ(readKeyValFile(schemeFile(s)), expected) << s;
        EXPECT_EQ(setOf(c, s), expected) << s;
    }
    EXPECT_EQ(c.m_nCurScheme, 0);
    EXPECT_FALSE(c.m_bTimedScheme);
    EXPECT_EQ(c.getSensorStatus(), 1);
    EXPECT_EQ(c.m_nFlags.load(), u32(ISensorController::initialized_flag));
    EXPECT_TRUE(c.m_pSensorThread->isRunning());
    s32 brightness = 0;
    EXPECT_TRUE(platform_sim::getIspValue(0, KEY_BRIGHTNESS, brightness));
    EXPECT_EQ(brightness, 50);
}

TEST_F(ResetTest, ResetOfAChannelNeverInitialisedDoesNothing) {
    EXPECT_TRUE(c.resetParameters());
    EXPECT_TRUE(platform_sim::shellCommands().empty());
    EXPECT_TRUE(platform_sim::ispCalls().empty());
    EXPECT_FALSE(deviceFileExists(schemeFile(0)));
    EXPECT_EQ(c.getSensorStatus(), 0);
    EXPECT_EQ(c.m_nFlags.load(), 0u);
}

TEST_F(ResetTest, ResetWhileTheWorkerRunsInDayNightMode) {
    platform_sim::setSleepScale(0.001);
    writeKeyValFile(schemeFile(0), withValue(smallStyleSet(), KEY_SCHEME_MODE, 2));
    writeKeyValFile(schemeFile(1),
                    withValue(withValue(smallStyleSet(), KEY_SCHEME_MODE, 2), KEY_BRIGHTNESS, 90));
    writeVersionFile(8);
    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);
    c.init(moduleConfigure("(max_scheme=2)"));

    EXPECT_TRUE(c.resetParameters());
    EXPECT_TRUE(c.resetParameters());

    EXPECT_EQ(c.getSensorStatus(), 1);
    int scheme = -1;
    c.getParamScheme(scheme);
    EXPECT_EQ(scheme, 0);
    EXPECT_EQ(readKeyValFile(schemeFile(1)), smallStyleSet());
}

// The module configuration a reset starts again with.
struct SourceCase {
    const char* name;
    const char* level;
    const char* moduleFile;  // "" for no file
    u32 schemes;
};

class ResetSourceTest : public ResetTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ResetSourceTest, ModuleConfigurationOfTheNewStart) {
    const SourceCase& t = GetParam();
    if (*t.moduleFile != '\0') writeDeviceFile("/hd1/moduleConfig/moduleConfig.xml", t.moduleFile);
    c.init(moduleConfigure("(max_scheme=4)", 7));
    writeSignFile(t.level);

    c.resetParameters();

    EXPECT_EQ(c.m_stSysConf.nSchemeSum, t.schemes);
    EXPECT_EQ(c.getSensorType(), t.schemes == 4 ? 7 : 12);
}

// The small device is model "Hi3516EV300", code "IPC-S1".
constexpr const char* kListsTheModule =
    "<ModuleConfig>\n"
    "  <Hardware model=\"Other\" code=\"IPC-S1\">\n"
    "    <Module id=\"11\" parameters=\"\" detail=\"(max_scheme=3)\"/>\n"
    "  </Hardware>\n"
    "  <Hardware model=\"Hi3516EV300\" code=\"IPC-S1\">\n"
    "    <Module id=\"12\" parameters=\"\" detail=\"(max_scheme=2)\"/>\n"
    "    <Module id=\"13\" parameters=\"\" detail=\"(max_scheme=1)\"/>\n"
    "  </Hardware>\n"
    "</ModuleConfig>\n";
constexpr const char* kListsOtherHardware =
    "<ModuleConfig>\n"
    "  <Hardware model=\"Other\" code=\"IPC-S1\">\n"
    "    <Module id=\"11\" parameters=\"\" detail=\"(max_scheme=3)\"/>\n"
    "  </Hardware>\n"
    "</ModuleConfig>\n";

INSTANTIATE_TEST_SUITE_P(
    Sources, ResetSourceTest,
    ::testing::Values(SourceCase{"Level5KeepsTheCopy", "5", kListsTheModule, 4},
                      SourceCase{"Level6ReadsTheModuleFile", "6", kListsTheModule, 2},
                      SourceCase{"Level6NoModuleForTheHardware", "6", kListsOtherHardware, 4},
                      SourceCase{"Level6NoModuleFile", "6", "", 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sensor_test
