// Bringing a channel up: the stored files on a first and a second start, the version check and
// its delete command (not run when the version file cannot be read), the file names of the
// channels, the LPR defaults, the first scheme (also while another host thread holds the
// controller mutex), the show flags from the streams, a second init without uinit, and starts
// on bad input that still leave a working channel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "controls/KeyTable.h"
#include "sim/DeviceNamespace.h"
#include "support/LifeSupport.h"
#include "support/StyleSupport.h"

namespace sensor_test {
namespace {

namespace fs = std::filesystem;

class InitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_sim::resetIsp();
        platform_sim::clearShellCommands();
        platform_sim::setSleepScale(0);
        platform_sim::setClock(12, 0);
    }
    void TearDown() override {
        if (c) c->uinit();
        c.reset();
        removeSignFile();
        platform_sim::setSleepScale(1);
        platform_sim::useSystemClock();
    }

    // The host's sequence: construct (reads the machine information), channel, video, init.
    bool start(const std::string& detail = "(max_scheme=4)", int channel = 1) {
        if (!c) c = std::make_unique<ISensorController>();
        c->setChannelID(channel);
        c->setVideoStreamModule(&video);
        return c->init(moduleConfigure(detail));
    }

    void storeSchemes(const std::vector<std::vector<KeyVal>>& sets, u32 version = 8) {
        for (size_t s = 0; s < sets.size(); ++s) writeKeyValFile(schemeFile(int(s)), sets[s]);
        writeVersionFile(version);
    }

    std::string deleteCommand() const { return "rm -rf /mnt/mtd/code/config*/sensor*"; }

    TempDeviceRoot root;
    RecordingVideoModule video;
    std::unique_ptr<ISensorController> c;
};

TEST_F(InitTest, FirstStartOnEmptyFlashWritesEverySchemeAndAppliesScheme0) {
    writeSmallDevice();
    writeSignFile("4");
    const std::string out = captureStdout([&] { EXPECT_TRUE(start()); });

    EXPECT_NE(out.find("check the sensor version,   local(0) --> libsensordll.so(8), source the "
                       "cmd: rm -rf /mnt/mtd/code/config*/sensor*\n"),
              std::string::npos);
    EXPECT_EQ(platform_sim::shellCommands(), std::vector<std::string>{deleteCommand()});
    EXPECT_EQ(readKeyValFile(schemeFile(0)), firstScheme0());
    for (int s = 1; s < 4; ++s) EXPECT_EQ(readKeyValFile(schemeFile(s)), smallStyleSet()) << s;
    EXPECT_FALSE(deviceFileExists(schemeFile(4)));
    u32 version = 0;
    ASSERT_TRUE(readVersionFile(version));
    EXPECT_EQ(version, 8u);

    EXPECT_EQ(ispSets(), imageKeysOf(firstScheme0()));
    EXPECT_EQ(c->m_nCurScheme, 0);
    EXPECT_EQ(c->getSensorStatus(), 1);
    EXPECT_EQ(c->m_nKeyCmdNum, sensor_keys::kRowCount);
    EXPECT_EQ(c->m_nFlags.load(), u32(ISensorController::initialized_flag));
    EXPECT_EQ(setOf(*c, 4), firstScheme0());  // the factory set keeps scheme mode 0
}

TEST_F(InitTest, DeleteCommandIsTheFixedOneWhateverTheDeviceRootIsCalled) {
    // A root whose name the shell would split and expand if it ever reached the command.
    const std::string odd = root.path() + "/it's $(touch pwned) root";
    for (const char* folder : {"/mnt/mtd/code/config_file", "/mnt/mtd/code/factory_setting",
                               "/mnt/mtd/sign", "/mnt/mtd/log", "/tmp", "/hd1"}) {
        fs::create_directories(odd + folder);
    }
    ASSERT_EQ("", device_ns::enter(odd));
    writeSmallDevice();
    storeSchemes({withValue(smallStyleSet(), KEY_BRIGHTNESS, 9)}, 7);

    EXPECT_TRUE(start("(max_scheme=1)"));

    EXPECT_EQ(platform_sim::shellCommands(), std::vector<std::string>{deleteCommand()});
    EXPECT_EQ(readKeyValFile(schemeFile(0)), firstScheme0());  // deleted and written anew
    EXPECT_TRUE(fs::exists(odd + schemeFile(0)));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(root.path() + "/pwned"));
    c->uinit();
    ASSERT_EQ("", device_ns::enter(root.path()));
}

TEST_F(InitTest, SecondStartReadsTheStoredFilesAndWritesOnlyTheVersion) {
    writeSmallDevice();
    const std::vector<std::vector<KeyVal>> stored = {withValue(firstScheme0(), KEY_BRIGHTNESS, 11),
                                                     withValue(smallStyleSet(), KEY_BRIGHTNESS, 12),
                                                     withValue(smallStyleSet(), KEY_SATURATION, 13),
                                                     withValue(smallStyleSet(), KEY_CONTRAST, 14)};
    storeSchemes(stored);
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int s = 0; s < 4; ++s) fs::last_write_time(root.host(schemeFile(s)), past);

    EXPECT_TRUE(start());

    EXPECT_TRUE(platform_sim::shellCommands().empty());
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(readKeyValFile(schemeFile(s)), stored[s]) << s;
        EXPECT_EQ(fs::last_write_time(root.host(schemeFile(s))), past) << s;
        EXPECT_EQ(setOf(*c, s), stored[s]) << s;
    }
    EXPECT_EQ(setOf(*c, 4), smallStyleSet());
    EXPECT_EQ(ispSets(), imageKeysOf(stored[0]));
}

TEST_F(InitTest, StoredVersion7DeletesTheFilesAndRecreatesThem) {
    writeSmallDevice();
    storeSchemes({withValue(firstScheme0(), KEY_BRIGHTNESS, 11),
                  withValue(smallStyleSet(), KEY_BRIGHTNESS, 12)},
                 7);

    EXPECT_TRUE(start("(max_scheme=2)"));

    EXPECT_EQ(platform_sim::shellCommands(), std::vector<std::string>{deleteCommand()});
    EXPECT_EQ(readKeyValFile(schemeFile(0)), firstScheme0());
    EXPECT_EQ(readKeyValFile(schemeFile(1)), smallStyleSet());
    u32 version = 0;
    ASSERT_TRUE(readVersionFile(version));
    EXPECT_EQ(version, 8u);
}

// Only a version file that is missing, or whose content is not version 8, discards the stored
// files. One that is there but cannot be opened or read says nothing about them: it is
// reported, nothing is deleted, the stored sets are read and the version file is left alone.
TEST_F(InitTest, VersionFileDecidesWhetherTheStoredFilesAreKept) {
    struct Case {
        const char* name;
        const char* bytes;  // nullptr: missing; "dir": a folder in its place
        size_t size;
        bool kept;
    };
    const Case cases[] = {
        {"missing", nullptr, 0, false},
        {"empty", "", 0, false},
        {"three bytes", "\x08\0\0", 3, false},
        {"version 7", "\x07\0\0\0", 4, false},
        {"version 8 and more", "\x08\0\0\0\x07", 5, true},
        {"a folder", "dir", 0, true},
    };
    const std::vector<std::vector<KeyVal>> stored = {
        withValue(firstScheme0(), KEY_BRIGHTNESS, 11),
        withValue(smallStyleSet(), KEY_BRIGHTNESS, 12)};
    writeSmallDevice();
    const std::string versionFile = "/mnt/mtd/code/config_file/snsversion.cfg";
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        storeSchemes(stored);
        removeDeviceFile(versionFile);
        if (t.bytes != nullptr && std::string(t.bytes) == "dir") {
            fs::create_directory(root.host(versionFile));
        } else if (t.bytes != nullptr) {
            writeDeviceFile(versionFile, std::string(t.bytes, t.size));
        }
        platform_sim::clearShellCommands();
        const std::string out = captureStdout([&] { EXPECT_TRUE(start("(max_scheme=2)")); });
        c->uinit();

        EXPECT_EQ(platform_sim::shellCommands().empty(), t.kept);
        for (int s = 0; s < 2; ++s) {
            const auto expected = t.kept ? stored[s] : (s == 0 ? firstScheme0() : smallStyleSet());
            EXPECT_EQ(readKeyValFile(schemeFile(s)), expected) << s;
        }
        const bool folder = fs::is_directory(root.host(versionFile));
        EXPECT_EQ(style::hasReport(out, "SNS_SUCCESS == getVersion(&nVersion)"), folder);
        if (folder) {
            EXPECT_NE(out.find("/mnt/mtd/code/config_file/snsversion.cfg cannot be read, the "
                               "stored parameter files are kept\n"),
                      std::string::npos);
            EXPECT_FALSE(style::hasReport(out, "SNS_SUCCESS == setVersion(m_nVersion)"));
            fs::remove(root.host(versionFile));
        }
    }
}

// With no descriptor left (the process at its RLIMIT_NOFILE) the version file cannot be opened:
// nothing is deleted. Run in a child process, whose descriptors alone run out.
TEST_F(InitTest, NoDescriptorLeftDeletesNothing) {
    writeSmallDevice();
    const std::vector<std::vector<KeyVal>> stored = {
        withValue(firstScheme0(), KEY_BRIGHTNESS, 11),
        withValue(smallStyleSet(), KEY_BRIGHTNESS, 12)};
    storeSchemes(stored);
    // One start beforehand, its worker passing a few times: checks that a sanitizer runtime
    // makes once (and caches) then need no descriptor of their own in the child.
    ASSERT_TRUE(start("(max_scheme=2)"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c->uinit();
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{32, 32};
        setrlimit(RLIMIT_NOFILE, &few);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        ISensorController late;
        late.setChannelID(1);
        late.init(moduleConfigure("(max_scheme=2)"));
        late.uinit();
        _exit(platform_sim::shellCommands().empty() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the delete command ran";
    for (int s = 0; s < 2; ++s) EXPECT_EQ(readKeyValFile(schemeFile(s)), stored[s]) << s;
}

struct FileNameCase {
    const char* name;
    int deviceType;
    int channel;
    bool thermal;
};

class InitFileNameTest : public InitTest, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P(InitFileNameTest, ParameterFilesFollowTheChannel) {
    const FileNameCase& t = GetParam();
    SmallDevice device;
    device.deviceType = t.deviceType;
    writeSmallDevice(device);

    EXPECT_TRUE(start("(max_scheme=2)", t.channel));

    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(deviceFileExists(schemeFile(s, true)), t.thermal) << s;
        EXPECT_EQ(deviceFileExists(schemeFile(s)), !t.thermal) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, InitFileNameTest,
                         ::testing::Values(FileNameCase{"Channel1", 1, 1, false},
                                           FileNameCase{"Channel2", 1, 2, true},
                                           FileNameCase{"ThermalDeviceOnChannel1", 13, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LprCase {
    const char* name;
    const char* detail;
    bool lpr;
};

class InitLprTest : public InitTest, public ::testing::WithParamInterface<LprCase> {};

TEST_P(InitLprTest, Scheme1OfAnLprDeviceStartsFromThePlateDefaults) {
    const LprCase& t = GetParam();
    SmallDevice device;
    device.deviceType = 8;
    device.items = withValue(smallStyleSet(), KEY_SCHEME_MODE, 3);  // no scheduled mode
    writeSmallDevice(device);

    EXPECT_TRUE(start(t.detail));

    EXPECT_EQ(c->m_bLprDevice, t.lpr);
    // Scheme 0 of an ordinary device starts with scheme mode 0, and the factory set keeps it
    // for the schemes written after it; an LPR device keeps the style's scheme mode.
    const std::vector<KeyVal> factory =
        t.lpr ? device.items : withValue(device.items, KEY_SCHEME_MODE, 0);
    std::vector<KeyVal> scheme1 = factory;
    if (t.lpr) {
        for (auto [key, value] :
             {std::pair<u32, s32>{144, 0}, {49, 18}, {96, 1}, {161, 2}, {163, 40}}) {
            scheme1 = withValue(scheme1, key, value);
        }
    }
    EXPECT_EQ(readKeyValFile(schemeFile(0)), factory);
    EXPECT_EQ(readKeyValFile(schemeFile(1)), scheme1);
    EXPECT_EQ(readKeyValFile(schemeFile(2)), factory);
}

INSTANTIATE_TEST_SUITE_P(
    Details, InitLprTest,
    ::testing::Values(LprCase{"NoInfraredMark", "(max_scheme=4)", true},
                      LprCase{"Infrared1", "(max_scheme=4)(isInfrared=1)", false},
                      LprCase{"Infrared0", "(isInfrared=0)(max_scheme=4)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitTest, StoredDayNightModeLeavesTheFirstSchemeToTheDayNightState) {
    writeSmallDevice();
    const auto day = withValue(withValue(smallStyleSet(), KEY_SCHEME_MODE, 2), KEY_BRIGHTNESS, 10);
    const auto night =
        withValue(withValue(smallStyleSet(), KEY_SCHEME_MODE, 2), KEY_BRIGHTNESS, 90);
    storeSchemes({day, night});
    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);

    EXPECT_TRUE(start("(max_scheme=2)"));

    EXPECT_TRUE(c->m_bDNScheme);
    EXPECT_FALSE(c->m_bTimedScheme);
    EXPECT_EQ(c->m_nCurScheme, 1);
    // Scheme 0 was never applied: the night brightness is the only one sent.
    std::vector<s32> brightness;
    for (auto [cmd, value] : ispSets()) {
        if (cmd == KEY_BRIGHTNESS) brightness.push_back(value);
    }
    EXPECT_EQ(brightness, std::vector<s32>{90});
}

TEST_F(InitTest, OwnSchedulerPassIsNotSkippedWhileAHostThreadHoldsTheMutex) {
    writeSmallDevice();
    const auto day = withValue(smallStyleSet(), KEY_SCHEME_MODE, 2);
    storeSchemes({day, withValue(day, KEY_BRIGHTNESS, 90)});
    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);
    c = std::make_unique<ISensorController>();

    // A host operation holds the mutex; it lets go when init has returned or after a while.
    c->m_objMutex.Lock(__FILE__, __LINE__);
    auto started = std::async(std::launch::async, [&] { return start("(max_scheme=2)"); });
    started.wait_for(std::chrono::milliseconds(200));
    c->m_objMutex.Unlock(__FILE__, __LINE__);
    EXPECT_TRUE(started.get());

    // The night scheme was in force before init returned.
    EXPECT_EQ(c->m_nCurScheme, 1);
    EXPECT_EQ(valueOf(setOf(*c, 1), KEY_BRIGHTNESS), 90);
}

TEST_F(InitTest, SecondInitWithoutUinitLeavesOneWorkingWorker) {
    writeSmallDevice();
    const auto day = withValue(smallStyleSet(), KEY_SCHEME_MODE, 2);
    storeSchemes({day, withValue(day, KEY_BRIGHTNESS, 90)});
    platform_sim::setSleepScale(0.001);  // a pass every millisecond
    ASSERT_TRUE(start("(max_scheme=2)"));
    ASSERT_TRUE(c->m_pSensorThread->isRunning());

    // The first channel's arrays and worker are released before the second start replaces
    // them (ASan reports any leak), and the worker starts again without a report.
    const std::string out = captureStdout([&] { EXPECT_TRUE(start("(max_scheme=2)")); });
    EXPECT_EQ(out.find(kAssertionFailed), std::string::npos) << out;
    EXPECT_EQ(c->m_nFlags.load(), u32(ISensorController::initialized_flag));
    EXPECT_TRUE(c->m_pSensorThread->isRunning());
    EXPECT_EQ(c->m_nCurScheme, 0);

    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);
    EXPECT_TRUE(eventually([&] {
        int scheme = -1;
        c->getParamScheme(scheme);
        return scheme == 1;
    }));
    s32 brightness = 0;
    EXPECT_TRUE(platform_sim::getIspValue(0, KEY_BRIGHTNESS, brightness));
    EXPECT_EQ(brightness, 90);
}

struct ShowCase {
    const char* name;
    const char* model;
    int fps, encoder, height;
    bool wdr, beaway;
};

class InitShowTest : public InitTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(InitShowTest, StreamsDecideWhatTheStyleShows) {
    const ShowCase& t = GetParam();
    SmallDevice device;
    device.model = t.model;
    writeSmallDevice(device);
    AVStreamParam main;
    AVStreamParam sub;
    sub.setFrameRate(t.fps);
    sub.setVideoEncoderType(t.encoder);
    sub.setVideoHeight(t.height);
    video.streams = {main, sub};
    c = std::make_unique<ISensorController>();
    c->setShowWDRFalg(!t.wdr);
    c->setShowBeawayFalg(!t.beaway);

    EXPECT_TRUE(start());

    bool wdr = !t.wdr;
    bool beaway = !t.beaway;
    c->getShowWDRFalg(wdr);
    c->getShowBeawayFalg(beaway);
    EXPECT_EQ(wdr, t.wdr);
    EXPECT_EQ(beaway, t.beaway);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InitShowTest,
    ::testing::Values(ShowCase{"Fps25", "Hi3516AV200", 25, 0, 1080, true, true},
                      ShowCase{"Fps60HidesWdr", "Hi3516EV300", 60, 0, 1080, false, true},
                      ShowCase{"Fps50HidesWdr", "Hi3516EV300", 50, 0, 1080, false, true},
                      ShowCase{"Height240HidesOrientation", "Hi3516AV200", 25, 1, 240, true, false},
                      ShowCase{"ThermalBoard", "Hi3516AV200Thermal", 25, 1, 240, true, false},
                      ShowCase{"Height256", "Hi3516AV200", 25, 1, 256, true, true},
                      ShowCase{"OtherEncoder", "Hi3516AV200", 25, 0, 240, true, true},
                      ShowCase{"OtherBoard", "Hi3516EV300", 25, 1, 240, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitTest, WithoutVideoModuleBothSettingsShow) {
    writeSmallDevice();
    c = std::make_unique<ISensorController>();
    c->setShowWDRFalg(false);
    c->setShowBeawayFalg(false);
    c->init(moduleConfigure("(max_scheme=4)"));
    bool wdr = false;
    bool beaway = false;
    c->getShowWDRFalg(wdr);
    c->getShowBeawayFalg(beaway);
    EXPECT_TRUE(wdr);
    EXPECT_TRUE(beaway);
}

// Bad input: init still returns true, reports, and leaves a channel that takes parameters.
struct BadCase {
    const char* name;
    std::function<void()> prepare;
    const char* detail;
    u32 schemes;
    const char* report;  // text the start prints, or "" when nothing failed
};

class InitBadInputTest : public InitTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(InitBadInputTest, StartStillLeavesAWorkingChannel) {
    const BadCase& t = GetParam();
    writeSmallDevice();
    t.prepare();

    std::string out = captureStdout([&] { EXPECT_TRUE(start(t.detail)); });

    if (*t.report != '\0') {
        EXPECT_NE(out.find(t.report), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.find(kAssertionFailed), std::string::npos) << out;
    }
    EXPECT_EQ(c->getSensorStatus(), 1);
    EXPECT_EQ(c->m_stSysConf.nSchemeSum, t.schemes);
    EXPECT_EQ(c->setParameter(KEY_BRIGHTNESS, 77, true), 0);
    s32 isp = 0;
    EXPECT_TRUE(platform_sim::getIspValue(0, KEY_BRIGHTNESS, isp));
    EXPECT_EQ(isp, 77);
}

const std::vector<KeyVal> kOtherStyle = {{8000, 0}, {8001, 0}, {8002, 0}, {8003, 0}, {8004, 0},
                                         {34, 5},   {65, 3},   {66, 4},   {80, 1},   {81, 2},
                                         {82, 3},   {768, 1},  {770, 2},  {771, 3}};

INSTANTIATE_TEST_SUITE_P(
    Inputs, InitBadInputTest,
    ::testing::Values(
        BadCase{"MachineInfoMissing",
                [] { removeDeviceFile("/mnt/mtd/code/factory_setting/machineinfo.ini"); },
                "(max_scheme=4)", 4, "SystemInfoParser::parseMachineInfo("},
        BadCase{"MachineInfoGarbled",
                [] {
                    writeDeviceFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                    "\x7f\x01 no lines");
                },
                "(max_scheme=4)", 4, "machineinfo, devicetype(0) error"},
        BadCase{"NoSchemes", [] {}, "(max_scheme=0)", 0, ""},
        BadCase{"SchemeCountInLetters", [] {}, "(max_scheme=abc)", 0, ""},
        BadCase{"StyleMissing",
                [] { removeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml"); },
                "(max_scheme=4)", 4, "loadFromFile(strStyleFileName.c_str()"},
        BadCase{"StoredFileShort",
                [] {
                    auto head = firstScheme0();
                    head.resize(6);
                    writeKeyValFile(schemeFile(0), head);
                    writeVersionFile(8);
                },
                "(max_scheme=4)", 4, "nSize == sizeof(KeyVal)*p_nKeyValNum"},
        BadCase{"StoredFileLong",
                [] {
                    auto longer = firstScheme0();
                    longer.push_back({2321, 7});
                    writeKeyValFile(schemeFile(0), longer);
                    writeVersionFile(8);
                },
                "(max_scheme=4)", 4, "key(2321) has no entry in the set: 1 records not loaded"},
        BadCase{"StoredFileOfAnotherStyle",
                [] {
                    writeKeyValFile(schemeFile(1), kOtherStyle);
                    writeVersionFile(8);
                },
                "(max_scheme=4)", 4, "-1 != indexOfKey(p_pKeyVal, p_nKeyValNum, stored[i].key)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitTest, ShortStoredFileKeepsTheFactoryValuesBeyondIt) {
    writeSmallDevice();
    auto head = withValue(firstScheme0(), KEY_BRIGHTNESS, 33);
    head.resize(6);
    writeKeyValFile(schemeFile(0), head);
    writeVersionFile(8);

    start();

    EXPECT_EQ(setOf(*c, 0), withValue(firstScheme0(), KEY_BRIGHTNESS, 33));
}

// A stored record of a key the factory set lacks is not loaded: the entry that lost its record
// keeps the factory value, the foreign key never reaches the ISP, one report names the file and
// the record, and the next flush writes a clean set. A zero-filled file is such a file
// throughout and its scheme can be set and saved again.
TEST_F(InitTest, StoredRecordsWithForeignKeysAreNotLoaded) {
    // A valid time window, so that flush saves.
    const auto factory = withValue(smallStyleSet(), KEY_SCHEME_END_HOUR, 8);
    writeSmallDevice({.items = factory});
    auto damaged = withValue(factory, KEY_SATURATION, 11);
    damaged[6] = {0xDEAD, 5};
    storeSchemes({damaged, std::vector<KeyVal>(factory.size(), KeyVal{0, 0})});

    const std::string out = captureStdout([&] { start(); });

    EXPECT_EQ(setOf(*c, 0), factory);
    EXPECT_EQ(setOf(*c, 1), factory);
    EXPECT_NE(out.find("file_name(/mnt/mtd/code/config_file/sensor0.cfg) record(6) key(57005) "
                       "has no entry in the set: 1 records not loaded"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("file_name(/mnt/mtd/code/config_file/sensor1.cfg) record(0) key(0) "
                       "has no entry in the set: 13 records not loaded"),
              std::string::npos);
    for (const auto& call : platform_sim::ispCalls()) EXPECT_NE(call.cmd, 0xDEADu);

    EXPECT_EQ(c->flush(), 0);
    EXPECT_EQ(readKeyValFile(schemeFile(0)), factory);
    ASSERT_TRUE(c->setParamScheme(1));
    EXPECT_EQ(c->setParameter(KEY_BRIGHTNESS, 61, true), 0);
    EXPECT_EQ(c->flush(), 0);
    EXPECT_EQ(readKeyValFile(schemeFile(1)), withValue(factory, KEY_BRIGHTNESS, 61));
}

// A stored file whose records stand in another order (written under a style that ordered its
// items otherwise) keeps every value the user saved; the next flush writes the set's order.
TEST_F(InitTest, StoredRecordsInAnotherOrderKeepTheirValues) {
    const auto factory = withValue(smallStyleSet(), KEY_SCHEME_END_HOUR, 8);
    writeSmallDevice({.items = factory});
    const auto saved = withValue(withValue(factory, KEY_SATURATION, 11), KEY_BRIGHTNESS, 12);
    auto reordered = saved;
    std::reverse(reordered.begin(), reordered.end());
    storeSchemes({reordered});

    const std::string out = captureStdout([&] { start(); });

    EXPECT_EQ(out.find(kAssertionFailed), std::string::npos) << out;
    EXPECT_EQ(setOf(*c, 0), saved);
    EXPECT_EQ(c->flush(), 0);
    EXPECT_EQ(readKeyValFile(schemeFile(0)), saved);
}

TEST_F(InitTest, FirstStartOnTheSampleDeviceWritesEverySchemeFromTheFactorySet) {
    TempDeviceRoot sample(true);
    ASSERT_TRUE(deviceFileExists("/hd1/moduleConfig/sensorConfig/style/Style.xml"));

    std::string out = captureStdout([&] { EXPECT_TRUE(start()); });

    EXPECT_EQ(out.find(kAssertionFailed), std::string::npos) << out;
    EXPECT_EQ(platform_sim::shellCommands(), std::vector<std::string>{deleteCommand()});
    const u32 schemes = c->m_stSysConf.nSchemeSum;
    const std::vector<KeyVal> factory = setOf(*c, schemes);
    ASSERT_GT(factory.size(), 5u);
    EXPECT_EQ(factory[0], (KeyVal{KEY_SCHEME_MODE, 0}));
    for (u32 s = 0; s < schemes; ++s) {
        EXPECT_EQ(readKeyValFile(schemeFile(int(s))), factory) << s;
        EXPECT_EQ(setOf(*c, s), factory) << s;
    }
    u32 version = 0;
    ASSERT_TRUE(readVersionFile(version));
    EXPECT_EQ(version, 8u);
    EXPECT_EQ(c->m_nCurScheme, 0);
    c->uinit();
}

// A style document that does not parse whole (the sample style cut to its first 7,000 bytes) is
// not used as if whole: the channel comes up without parameters, reported, and leaves every
// stored file as it was; flush then saves nothing and says so. With the style restored, the
// settings saved before are all there.
TEST_F(InitTest, CutStyleDocumentLeavesTheStoredSetsWhole) {
    TempDeviceRoot sample(true);
    const std::string styleFile = "/hd1/moduleConfig/sensorConfig/style/Style.xml";
    const std::string detail = "(max_scheme=4)(isInfrared=1)";
    captureStdout([&] { start(detail); });
    const u32 keys = c->m_nKeyValSum;
    ASSERT_GT(keys, 40u);
    ASSERT_EQ(c->setParameter(KEY_MIRROR, 1, true), 0);
    ASSERT_EQ(c->setParameter(KEY_BRIGHTNESS, 61, true), 0);
    // A time window flush accepts whatever the sample's factory window is.
    ASSERT_EQ(c->setParameter(KEY_SCHEME_START_HOUR, 8, true), 0);
    ASSERT_EQ(c->setParameter(KEY_SCHEME_END_HOUR, 20, true), 0);
    ASSERT_EQ(c->flush(), 0);
    std::string saved;
    ASSERT_TRUE(readDeviceFile(schemeFile(0), saved));
    ASSERT_EQ(saved.size(), keys * sizeof(KeyVal));
    c->uinit();

    std::string style;
    ASSERT_TRUE(readDeviceFile(styleFile, style));
    writeDeviceFile(styleFile, style.substr(0, 7000));
    writeSignFile("4");
    const std::string out = captureStdout([&] { start(detail); });
    EXPECT_NE(out.find("doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"), std::string::npos);
    EXPECT_NE(out.find("no parameters from the style: the stored scheme files are kept as they "
                       "are"),
              std::string::npos)
        << out;
    EXPECT_EQ(c->m_nKeyValSum, 0u);
    c->setParameter(KEY_BRIGHTNESS, 78, true);
    const std::string flushOut = captureStdout([&] { EXPECT_NE(c->flush(), 0); });
    EXPECT_NE(flushOut.find("no parameters to save: the file of scheme 0 is kept as it is"),
              std::string::npos);
    std::string after;
    ASSERT_TRUE(readDeviceFile(schemeFile(0), after));
    EXPECT_EQ(after, saved);
    for (int s = 1; s < 4; ++s) EXPECT_EQ(readKeyValFile(schemeFile(s)).size(), keys) << s;
    c->uinit();
    removeSignFile();

    writeDeviceFile(styleFile, style);
    captureStdout([&] { start(detail); });
    EXPECT_EQ(c->m_nKeyValSum, keys);
    EXPECT_EQ(valueOf(setOf(*c, 0), KEY_MIRROR), 1);
    EXPECT_EQ(valueOf(setOf(*c, 0), KEY_BRIGHTNESS), 61);
}

// A diversity document that does not parse is not applied: the channel comes up on the style as
// it stands (the same set as with a diversity document without directives), with one report
// naming the file, keeps the stored values of its keys and saves again.
TEST_F(InitTest, DamagedDiversityDocumentLeavesTheStyleInUse) {
    TempDeviceRoot sample(true);
    const std::string diversityFile =
        "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml";
    const std::string detail = "(max_scheme=4)(isInfrared=1)";
    std::string diversity;
    ASSERT_TRUE(readDeviceFile(diversityFile, diversity));
    writeDeviceFile(diversityFile, "<None/>");
    captureStdout([&] { start(detail); });
    const std::vector<KeyVal> plainStyle = setOf(*c, 4);
    ASSERT_GT(plainStyle.size(), 40u);
    ASSERT_EQ(c->setParameter(KEY_BRIGHTNESS, 61, true), 0);
    ASSERT_EQ(c->setParameter(KEY_SCHEME_START_HOUR, 8, true), 0);
    ASSERT_EQ(c->setParameter(KEY_SCHEME_END_HOUR, 20, true), 0);
    ASSERT_EQ(c->flush(), 0);
    c->uinit();

    writeDeviceFile(diversityFile, diversity.substr(0, diversity.size() / 2));
    const std::string out = captureStdout([&] { start(detail); });

    EXPECT_NE(out.find(diversityFile + " does not parse ("), std::string::npos) << out;
    EXPECT_NE(out.find("none of its directives is applied"), std::string::npos) << out;
    EXPECT_EQ(setOf(*c, 4), plainStyle);
    EXPECT_EQ(valueOf(setOf(*c, 0), KEY_BRIGHTNESS), 61);
    EXPECT_EQ(c->setParameter(KEY_BRIGHTNESS, 62, true), 0);
    EXPECT_EQ(c->flush(), 0);
    EXPECT_EQ(valueOf(readKeyValFile(schemeFile(0)), KEY_BRIGHTNESS), 62);
}

// The factory set is cut at its buffer's capacity, m_nKeyCmdNum: the map's room on a first
// start, the table's rows after buildKeyCmdMap has set it to the map's size.
TEST_F(InitTest, FactorySetIsCutAtItsBuffersCapacity) {
    struct Case {
        u32 items;
        u32 firstStart;
        u32 secondStart;
    };
    using sensor_keys::kMapRoom;
    using sensor_keys::kRowCount;
    for (const Case& t :
         {Case{kMapRoom - 1, kMapRoom - 1, kRowCount}, Case{kMapRoom + 2, kMapRoom, kRowCount}}) {
        SCOPED_TRACE(t.items);
        auto items = smallStyleSet();
        for (u32 key = 20000; items.size() < t.items; ++key) items.push_back({key, 1});
        writeSmallDevice({.items = items});
        const std::string first = captureStdout([&] { start(); });
        EXPECT_EQ(c->m_nKeyValSum, t.firstStart);
        EXPECT_EQ(first.find("*p_pnKeyValNum < capacity") != std::string::npos,
                  t.items > t.firstStart)
            << first;
        c->uinit();
        const std::string second =
            captureStdout([&] { c->init(moduleConfigure("(max_scheme=4)")); });
        EXPECT_EQ(c->m_nKeyValSum, t.secondStart);
        const std::string rows = std::to_string(kRowCount);
        EXPECT_NE(second.find("p_pnKeyValNum(" + rows + ") capacity(" + rows + ")"),
                  std::string::npos);
        c->uinit();
        c.reset();
    }
}

}  // namespace
}  // namespace sensor_test
