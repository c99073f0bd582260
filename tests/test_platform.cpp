// The platform stand-in: the simulated ISP, the device at its paths, files with simulated power
// cuts, the logger, the thread, shell commands, the parsers and the reference-count registry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "ISensorController.h"
#include "sim/DeviceNamespace.h"
#include "sim/PlatformSim.h"
#include "support/TestSupport.h"
#include "technic/GThread.h"
#include "technic/MachineInfo.h"
#include "technic/ModuleConfigure.h"
#include "technic/QuarxTime.h"
#include "technic/QxDeviceTime.h"
#include "technic/QxFile.h"
#include "technic/QxLogger.h"
#include "technic/QxXmlDocument.h"
#include "technic/RefCountManager.h"
#include "technic/StringHandler.h"
#include "technic/SyCommand.h"
#include "xml/XmlNesting.h"

namespace fs = std::filesystem;
using platform_sim::IspCall;
using sensor_test::listRange;
using sensor_test::spanRange;
using sensor_test::TempDeviceRoot;

namespace {

class IspSim : public ::testing::Test {
  protected:
    void SetUp() override { platform_sim::resetIsp(); }
    void TearDown() override { platform_sim::resetIsp(); }

    static int call(u32 cmd, u32 option, void* data, int channel = 0) {
        return ia_ioctrl_v2(channel, static_cast<ia_cmd_e>(cmd), option, data);
    }
};

TEST_F(IspSim, SetAndGetMoveTheWordsOfTheCommandsRecord) {
    const struct {
        u32 cmd;
        size_t words;
    } cases[] = {{145, 3}, {146, 3}, {154, 3},  {149, 4}, {150, 4},
                 {151, 4}, {152, 4}, {2816, 4}, {16, 1},  {2384, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        platform_sim::clearIspCalls();
        s32 set[5] = {11, 12, 13, 14, 15};
        s32 got[5] = {-7, -7, -7, -7, -7};
        EXPECT_EQ(0, call(c.cmd, IA_CMD_OPT_SET, set, 1));
        EXPECT_EQ(0, call(c.cmd, IA_CMD_OPT_GET, got, 1));
        const std::vector<s32> expected(set, set + c.words);
        EXPECT_EQ(expected, std::vector<s32>(got, got + c.words));
        EXPECT_EQ(-7, got[c.words]) << "written past the record";
        const auto calls = platform_sim::ispCalls();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(1, calls[0].channel);
        EXPECT_EQ(IA_CMD_OPT_SET, calls[0].option);
        EXPECT_EQ(expected, calls[0].words);
        EXPECT_EQ(IA_CMD_OPT_GET, calls[1].option);
        EXPECT_EQ(expected, calls[1].words);
    }
}

TEST_F(IspSim, GetWithoutValueWritesZeroAndChannelsAreSeparate) {
    platform_sim::setIspValue(0, 16, 5);
    s32 words[4] = {9, 9, 9, 9};
    call(150, IA_CMD_OPT_GET, words);
    EXPECT_EQ((std::vector<s32>{0, 0, 0, 0}), std::vector<s32>(words, words + 4));
    s32 value = 9;
    call(16, IA_CMD_OPT_GET, &value, 1);
    EXPECT_EQ(0, value);
    call(16, IA_CMD_OPT_GET, &value, 0);
    EXPECT_EQ(5, value);
}

TEST_F(IspSim, GetOfDayNightStateAnswersTheHeldValue) {
    platform_sim::setIspValue(0, IA_CMD_UI_DN_STATE, 1);
    s32 state = -1;
    EXPECT_EQ(0, call(IA_CMD_UI_DN_STATE, IA_CMD_OPT_GET, &state));
    EXPECT_EQ(1, state);
    s32 v = 7;
    call(16, IA_CMD_OPT_SET, &v);
    s32 held = 0;
    EXPECT_TRUE(platform_sim::getIspValue(0, 16, held));
    EXPECT_EQ(7, held);
    EXPECT_FALSE(platform_sim::getIspValue(0, 17, held));
}

TEST_F(IspSim, DynamicCommandsAreListedInOrderFirstAddedAtMostSixteen) {
    for (u32 cmd = 100; cmd < 120; ++cmd) platform_sim::setIspRange(0, cmd, spanRange(0, 0, 1));
    platform_sim::setIspRange(0, 100, spanRange(1, 0, 2));  // again: keeps its place
    dnaCmdList list{};
    EXPECT_EQ(0, call(IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &list));
    ASSERT_EQ(16u, list.cmd_cnt);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(100 + i, list.cmd_list[i]);
    ASSERT_EQ(1u, platform_sim::ispCalls().size());
    EXPECT_TRUE(platform_sim::ispCalls()[0].words.empty());
}

TEST_F(IspSim, RangeQueryAnswersDynamicCommandsOnly) {
    platform_sim::setIspRange(0, 30, listRange(2, {1, 2, 4}));
    ia_dynamic_params_attr_st r{};
    EXPECT_EQ(0, call(30, IA_CMD_OPT_GET_PARAM_RNAGE, &r));
    EXPECT_EQ(0u, r.kind);
    EXPECT_EQ(2, r.def_value);
    ASSERT_EQ(3u, r.items_cnt);
    EXPECT_EQ(4, r.item[2]);
    EXPECT_EQ(-1, call(31, IA_CMD_OPT_GET_PARAM_RNAGE, &r));
    for (const IspCall& c : platform_sim::ispCalls()) EXPECT_TRUE(c.words.empty());
}

TEST_F(IspSim, CorrectionReplacesTheValueByOneTheIspAccepts) {
    platform_sim::setIspRange(0, 40, listRange(3, {1, 3, 5}));
    platform_sim::setIspRange(0, 41, spanRange(5, 0, 10));
    const struct {
        u32 cmd;
        s32 in;
        s32 out;
    } cases[] = {{40, 4, 3},   {40, 5, 5}, {40, 1, 1},  {41, -5, 0},
                 {41, 15, 10}, {41, 7, 7}, {42, 99, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cmd << " " << c.in);
        platform_sim::clearIspCalls();
        s32 value = c.in;
        EXPECT_EQ(0, call(c.cmd, IA_CMD_OPT_CORRECT_PARAM, &value));
        EXPECT_EQ(c.out, value);
        EXPECT_EQ(std::vector<s32>{c.out}, platform_sim::ispCalls().at(0).words);
    }
}

TEST_F(IspSim, ForcedResultIsReturnedWithoutEffectUntilUndone) {
    platform_sim::setIspResult(0, 16, IA_CMD_OPT_SET, -5);
    s32 v = 3;
    EXPECT_EQ(-5, call(16, IA_CMD_OPT_SET, &v));
    s32 held = 0;
    EXPECT_FALSE(platform_sim::getIspValue(0, 16, held));
    EXPECT_EQ(0, call(16, IA_CMD_OPT_GET, &v)) << "other options are not forced";
    platform_sim::setIspResult(0, 16, IA_CMD_OPT_SET, 0);
    v = 3;
    EXPECT_EQ(0, call(16, IA_CMD_OPT_SET, &v));
    EXPECT_TRUE(platform_sim::getIspValue(0, 16, held));
    EXPECT_EQ(3, held);
    const auto calls = platform_sim::ispCalls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(std::vector<s32>{3}, calls[0].words);
}

TEST_F(IspSim, VersionTextFitsTheFiftyByteBuffer) {
    const std::string longText(80, 'v');
    for (const std::string& text : {std::string("V1.2.3"), longText}) {
        platform_sim::setIspText(0, IA_CMD_UI_CAMERA_VERSION, text);
        char buffer[IA_VERSION_TEXT_LEN + 1];
        std::fill(buffer, buffer + sizeof buffer, '#');
        EXPECT_EQ(0, call(IA_CMD_UI_CAMERA_VERSION, IA_CMD_OPT_GET, buffer));
        EXPECT_EQ(text.substr(0, IA_VERSION_TEXT_LEN - 1), std::string(buffer));
        EXPECT_EQ('#', buffer[IA_VERSION_TEXT_LEN]);
    }
}

TEST_F(IspSim, CallLogKeepsTheLatestCallsUpToItsLimit) {
    const u32 total = platform_sim::kIspCallLogLimit + 100;
    for (u32 i = 0; i < total; ++i) {
        s32 value = static_cast<s32>(i);
        call(34, IA_CMD_OPT_SET, &value);
    }
    const auto calls = platform_sim::ispCalls();
    ASSERT_EQ(calls.size(), platform_sim::kIspCallLogLimit);
    EXPECT_EQ(calls.front().words, std::vector<s32>{100});
    EXPECT_EQ(calls.back().words, std::vector<s32>{static_cast<s32>(total - 1)});
}

TEST_F(IspSim, ExecStatusAndNullDataAreAnsweredAndLogged) {
    platform_sim::setIspExecStatus(0, 82, 2);
    s32 status = -1;
    EXPECT_EQ(0, call(82, IA_CMD_OPT_GET_EXEC_STATUS, &status));
    EXPECT_EQ(2, status);
    EXPECT_EQ(-1, call(16, IA_CMD_OPT_SET, nullptr));
    const auto calls = platform_sim::ispCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(std::vector<s32>{2}, calls[0].words);
    EXPECT_EQ(16u, calls[1].cmd);
    EXPECT_TRUE(calls[1].words.empty());
}

// Runs `body` in a child process, which may enter namespaces without changing this one; the
// child's exit status (0 when body returned true).
template <typename Body>
int inChild(Body&& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A host folder for a device root, made without entering it; removed with the object.
struct HostFolder {
    explicit HostFolder(const fs::path& base) {
        std::string pattern = (base / "sensor-ns-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        path = pattern;
        for (const char* folder : {"/mnt/mtd/code/config_file", "/hd1", "/tmp"}) {
            fs::create_directories(path + folder);
        }
    }
    ~HostFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

bool hostHas(const char* path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

TEST(DeviceNamespace, TheLibrarysFilesAtDevicePathsAreTheRootsFilesAndNothingElse) {
    HostFolder root(fs::temp_directory_path());
    const bool hadMtd = hostHas("/mnt/mtd");
    const bool hadHd1 = hostHas("/hd1");
    const int status = inChild([&] {
        if (!device_ns::enter(root.path).empty()) return false;
        std::string version = "/mnt/mtd/code/config_file/snsversion.cfg";
        u32 eight = 8;
        const bool saved = saveToFile(version.data(), reinterpret_cast<char*>(&eight), 4) == 4;
        std::ofstream("/hd1/h") << "h";
        std::ofstream("/tmp/t") << "t";
        // The shell command of the library runs inside too.
        const bool shell = sy_system("touch /mnt/mtd/code/config_file/shell", 10) == 0;
        return saved && shell && device_ns::root() == fs::canonical(root.path).string();
    });
    ASSERT_EQ(0, status);
    EXPECT_EQ(4, fs::file_size(root.path + "/mnt/mtd/code/config_file/snsversion.cfg"));
    EXPECT_TRUE(fs::exists(root.path + "/mnt/mtd/code/config_file/shell"));
    EXPECT_TRUE(fs::exists(root.path + "/hd1/h"));
    EXPECT_TRUE(fs::exists(root.path + "/tmp/t"));
    EXPECT_EQ(hadMtd, hostHas("/mnt/mtd"));
    EXPECT_EQ(hadHd1, hostHas("/hd1"));
    EXPECT_FALSE(hostHas("/tmp/t"));
}

TEST(DeviceNamespace, ARootAndAWorkingFolderUnderTheHostsTmpStayWhereTheyWere) {
    HostFolder work(fs::temp_directory_path());
    HostFolder root(work.path);
    const int status = inChild([&] {
        if (chdir(work.path.c_str()) != 0 || !device_ns::enter(root.path).empty()) return false;
        std::ofstream("here") << "w";
        std::ofstream("/mnt/mtd/m") << "m";
        // Entered again, for another root, from the first namespace's view.
        HostFolder second(work.path);
        if (!device_ns::enter(second.path).empty()) return false;
        std::ofstream("/mnt/mtd/m2") << "m";
        return fs::current_path() == fs::canonical(work.path) &&
               fs::exists(root.path + "/mnt/mtd/m");
    });
    ASSERT_EQ(0, status);
    EXPECT_TRUE(fs::exists(work.path + "/here"));
    EXPECT_TRUE(fs::exists(root.path + "/mnt/mtd/m"));
}

TEST(DeviceNamespace, AMissingRootIsRefusedInOneLine) {
    const std::string refused = device_ns::enter("/nonexistent/device");
    EXPECT_EQ("the device root /nonexistent/device is not a folder", refused);
}

class FileTest : public ::testing::Test {
  protected:
    void TearDown() override { platform_sim::failFileSteps(0); }
    TempDeviceRoot m_root;
    std::string content(const std::string& devicePath) {
        std::string text;
        sensor_test::readDeviceFile(devicePath, text);
        return text;
    }
};

TEST_F(FileTest, FailedOpenTransfersNothing) {
    QxFile file;
    EXPECT_FALSE(file.open("/mnt/missing.cfg"));
    char buffer[8] = "abcdefg";
    EXPECT_EQ(0, file.read(buffer, 8));
    EXPECT_EQ(0, file.write(buffer, 8));
    EXPECT_EQ(0, file.getLength());
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_FALSE(sensor_test::deviceFileExists("/mnt/missing.cfg"));
}

TEST_F(FileTest, WriteModesCreateAndTruncateOnlyWhenAsked) {
    const char* path = "/mnt/mtd/code/config_file/a.cfg";
    {
        QxFile file;
        ASSERT_TRUE(file.open(path, QxFile::modeWrite | QxFile::modeTruncate));
        EXPECT_EQ(6, file.write("abcdef", 6));
        EXPECT_EQ(6, file.getLength());
    }
    {
        QxFile file;
        ASSERT_TRUE(file.open(path, QxFile::modeWrite));
        EXPECT_EQ(2, file.write("XY", 2));
    }
    EXPECT_EQ("XYcdef", content(path));
    {
        QxFile file;
        ASSERT_TRUE(file.open(path, QxFile::modeWrite | QxFile::modeTruncate));
        EXPECT_EQ(0, file.getLength());
    }
    QxFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(0, file.write("zz", 2));
}

TEST_F(FileTest, ReadOneLineGivesLinesWithoutTheirEnds) {
    sensor_test::writeDeviceFile("/tmp/lines", "one\r\ntwo\n\nlast");
    QxFile file;
    ASSERT_TRUE(file.open("/tmp/lines"));
    for (const char* expected : {"one", "two", "", "last", ""}) {
        EXPECT_EQ(expected, QxFile::ReadOneLine(file.getFileHandle()));
    }
}

// Writes "hello" through open, write, flush, close, rename and the folder flush, the last three
// steps the C library's as the simulation sees them.
struct Steps {
    bool open, flush, close, rename, sync;
    INT64 written;
};
Steps replaceFile(const char* tmp, const char* target) {
    Steps s{};
    QxFile file;
    s.open = file.open(tmp, QxFile::modeWrite | QxFile::modeTruncate);
    s.written = file.write("hello", 5);
    s.flush = file.isOpen() && fflush(file.getFileHandle()) == 0 &&
              fsync(fileno(file.getFileHandle())) == 0;
    s.close = file.close();
    s.rename = rename(tmp, target) == 0;
    const int folder = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    s.sync = fsync(folder) == 0;
    close(folder);
    return s;
}

TEST_F(FileTest, FailFileStepsCutsThePowerFromTheNthStep) {
    const struct {
        int n;
        Steps steps;
        const char* tmp;  // nullptr: no temporary file
        const char* target;
    } cases[] = {
        {0, {true, true, true, true, true, 5}, nullptr, "hello"},
        {1, {false, false, false, false, false, 0}, nullptr, "old"},
        {2, {true, false, false, false, false, 0}, "", "old"},
        // The flush's bytes reached the file, not the medium.
        {3, {true, false, false, false, false, 5}, "hello", "old"},
        {4, {true, true, false, false, false, 5}, "hello", "old"},
        {5, {true, true, true, false, false, 5}, "hello", "old"},
        {6, {true, true, true, true, false, 5}, nullptr, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        sensor_test::removeDeviceFile("/tmp/p.tmp");
        sensor_test::writeDeviceFile("/tmp/p.cfg", "old");
        platform_sim::failFileSteps(c.n);
        const Steps s = replaceFile("/tmp/p.tmp", "/tmp/p.cfg");
        platform_sim::failFileSteps(0);
        EXPECT_EQ(c.steps.open, s.open);
        EXPECT_EQ(c.steps.written, s.written);
        EXPECT_EQ(c.steps.flush, s.flush);
        EXPECT_EQ(c.steps.close, s.close);
        EXPECT_EQ(c.steps.rename, s.rename);
        EXPECT_EQ(c.steps.sync, s.sync);
        EXPECT_EQ(c.target, content("/tmp/p.cfg"));
        EXPECT_EQ(c.tmp != nullptr, sensor_test::deviceFileExists("/tmp/p.tmp"));
        if (c.tmp != nullptr) {
            EXPECT_EQ(c.tmp, content("/tmp/p.tmp"));
        }
    }
}

TEST(Logger, RotatesBySizeKeepingAtMostTheGivenNumberOfFiles) {
    TempDeviceRoot root;
    QxLogger logger;
    ASSERT_TRUE(logger.init("/mnt/mtd/log/test.log", 120, 3));
    for (int i = 0; i < 12; ++i) {
        const std::string text = "entry " + std::to_string(i) + (i % 2 ? "\n" : "");
        EXPECT_TRUE(logger.writeLog("[tag]", text.c_str()));
    }
    // Each entry is about 35 bytes, so three fit in a file; twelve entries leave 9, 10, 11 in the
    // log, 6..8 in .1 and 3..5 in .2.
    const std::regex entry(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[tag\] entry (\d+)\n)");
    const struct {
        const char* suffix;
        int first;
    } files[] = {{"", 9}, {".1", 6}, {".2", 3}};
    for (const auto& f : files) {
        std::string text;
        ASSERT_TRUE(
            sensor_test::readDeviceFile(std::string("/mnt/mtd/log/test.log") + f.suffix, text));
        EXPECT_LE(text.size(), 120u);
        std::vector<int> numbers;
        for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
            numbers.push_back(std::stoi((*it)[1]));
        }
        EXPECT_EQ((std::vector<int>{f.first, f.first + 1, f.first + 2}), numbers) << text;
    }
    EXPECT_FALSE(sensor_test::deviceFileExists("/mnt/mtd/log/test.log.3"));
}

// Counts passes; each pass sleeps briefly and marks while it runs.
struct PassCounter {
    std::atomic<int> passes{0}, starts{0}, stops{0};
    std::atomic<bool> inPass{false}, cutMidPass{false};
};
PassCounter g_counter;

class CountingBody : public function_obj_base<int> {
  public:
    int operator()() override {
        g_counter.inPass = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++g_counter.passes;
        g_counter.inPass = false;
        return 0;
    }
};
int onStart() {
    return ++g_counter.starts, 0;
}
int onStop() {
    if (g_counter.inPass) g_counter.cutMidPass = true;
    return ++g_counter.stops, 0;
}

void waitForPasses(int atLeast) {
    for (int i = 0; i < 5000 && g_counter.passes < atLeast; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(Thread, RunsTheBodyRepeatedlyAndStopJoinsTheRunningPass) {
    g_counter.passes = g_counter.starts = g_counter.stops = 0;
    g_counter.cutMidPass = false;
    GThread thread(function<int>(new CountingBody), "TestThread", onStart, onStop);
    EXPECT_TRUE(thread.stop()) << "harmless before start";
    EXPECT_EQ(0, g_counter.stops);

    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start()) << "already running";
    waitForPasses(3);
    EXPECT_TRUE(thread.stop());
    EXPECT_FALSE(thread.isRunning());
    const int passes = g_counter.passes;
    EXPECT_GE(passes, 3);
    EXPECT_FALSE(g_counter.inPass);
    EXPECT_FALSE(g_counter.cutMidPass);
    EXPECT_EQ(1, g_counter.starts);
    EXPECT_EQ(1, g_counter.stops);
    EXPECT_EQ(passes, g_counter.passes) << "no pass after stop";

    ASSERT_TRUE(thread.start()) << "restarts after stop";
    waitForPasses(passes + 2);
    EXPECT_TRUE(thread.stop());
    EXPECT_GE(g_counter.passes, passes + 2);
    EXPECT_EQ(2, g_counter.starts);
    EXPECT_EQ(2, g_counter.stops);
}

TEST(Shell, RunsCommandsUnderTheTimeLimitAndRecordsThem) {
    platform_sim::clearShellCommands();
    EXPECT_EQ(0, sy_system("true", 5));
    EXPECT_EQ(3, sy_system("exit 3", 5));
    EXPECT_EQ(-1, sy_system("sleep 30", 1));
    EXPECT_EQ((std::vector<std::string>{"true", "exit 3", "sleep 30"}),
              platform_sim::shellCommands());
    platform_sim::clearShellCommands();
    EXPECT_TRUE(platform_sim::shellCommands().empty());
}

TEST(Shell, WithoutALimitWaitsForTheEnd) {
    EXPECT_EQ(4, sy_system("sleep 0.2; exit 4", 0));
    EXPECT_EQ(-1, sy_system("kill -9 $$", 0));
}

TEST(Parsers, MachineInfoReadsTheThreeKeys) {
    TempDeviceRoot root;
    const char* path = "/mnt/mtd/code/factory_setting/machineinfo.ini";
    const struct {
        const char* text;  // nullptr: no file
        bool parsed;
        int type;
        const char* model;
        const char* code;
    } cases[] = {
        {"[machine]\nDeviceType=13\r\nHardwareModel = Hi3516AV200 \nHardwareCode=C1\nX=1\n", true,
         13, "Hi3516AV200", "C1"},
        {"DeviceType=4x\n", true, 4, "", ""},
        {"DeviceType=9\nHardwareCode=C2", true, 9, "", "C2"},  // last line without its end
        {"DeviceType=abc\nHardwareModel\n", true, 0, "", ""},
        {nullptr, false, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing)");
        sensor_test::removeDeviceFile(path);
        if (c.text) sensor_test::writeDeviceFile(path, c.text);
        MachineInfo info;
        info.setDeviceType(99);
        info.setHardwareModel("stale");
        EXPECT_EQ(c.parsed, SystemInfoParser::parseMachineInfo(path, info));
        EXPECT_EQ(c.type, info.getDeviceType());
        EXPECT_EQ(c.model, info.getHardwareModel());
        EXPECT_EQ(c.code, info.getHardwareCode());
    }
}

TEST(Parsers, ModuleConfigGivesTheModulesOfTheMatchingHardware) {
    TempDeviceRoot root;
    const char* path = "/hd1/moduleConfig/moduleConfig.xml";
    sensor_test::writeDeviceFile(path, R"xml(<?xml version="1.0"?>
<Config>
  <Hardware model="Hi3516AV200" code="A">
    <Module id="1" parameters="p1" detail="(max_scheme=4)"/>
  </Hardware>
  <Hardware model="Hi3516AV200" code="B">
    <Module id="7" parameters="p7" detail="(isInfrared=1)"/>
    <Module id="3" parameters="" detail=""/>
  </Hardware>
</Config>)xml");
    std::vector<ModuleConfigure> list(1);
    ASSERT_TRUE(ModuleConfigureParser::parse(path, "Hi3516AV200", "B", list));
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(7, list[0].getModuleId());
    EXPECT_EQ("p7", list[0].getParameters());
    EXPECT_EQ("(isInfrared=1)", list[0].getDetail());
    EXPECT_EQ(3, list[1].getModuleId());
    EXPECT_TRUE(ModuleConfigureParser::parse(path, "Hi3516AV200", "C", list));
    EXPECT_TRUE(list.empty());
    sensor_test::writeDeviceFile(path, "<Config><Hardware>");
    EXPECT_FALSE(ModuleConfigureParser::parse(path, "Hi3516AV200", "B", list));
}

TEST(Parsers, SplitGivesThePiecesBetweenSeparators) {
    using Parts = std::vector<std::string>;
    const struct {
        const char* text;
        Parts parts;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},
        {",a", {"", "a"}},
    };
    for (const auto& c : cases) {
        Parts parts{"stale"};
        StringHandler::split(c.text, parts, ",");
        EXPECT_EQ(c.parts, parts) << c.text;
    }
}

TEST(Xml, LoadMemParsesAndGetXmlStringSerialises) {
    QxXmlDocument doc;
    ASSERT_TRUE(doc.LoadMem("<a><b id=\"1\"/></a>"));
    std::string text;
    doc.getXmlString(text);
    QxXmlDocument again;
    ASSERT_TRUE(again.LoadMem(text.c_str()));
    EXPECT_STREQ("1", again.RootElement()->FirstChildElement("b")->Attribute("id"));
    EXPECT_FALSE(doc.LoadMem("<a><b></a>"));
    EXPECT_FALSE(doc.LoadMem(nullptr));
    EXPECT_EQ(nullptr, doc.RootElement());
}

TEST(Xml, TooDeeplyNestedTextsAreRefusedBeforeTheyCanRunTheStackOut) {
    QxXmlDocument doc;
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    EXPECT_FALSE(doc.LoadMem(deep.c_str()));
    EXPECT_EQ(nullptr, doc.RootElement());

    std::string nested;
    for (int i = 0; i < 900; ++i) nested += "<a>";
    for (int i = 0; i < 900; ++i) nested += "</a>";
    EXPECT_TRUE(doc.LoadMem("<?xml version=\"1.0\"?><!-- x --><r><e/></r>"));
    EXPECT_TRUE(doc.LoadMem(nested.c_str()));

    // The limit itself: 1000 levels pass the guard (the parse then fails on the missing end
    // tags), 1001 do not, and the refusal reports its own error, not the failed load's.
    std::string atLimit;
    for (int i = 0; i < 1000; ++i) atLimit += "<a>";
    doc.LoadMem(atLimit.c_str());
    EXPECT_NE(TiXmlBase::TIXML_ERROR, doc.ErrorId());
    EXPECT_FALSE(doc.LoadMem((atLimit + "<a>").c_str()));
    EXPECT_EQ(TiXmlBase::TIXML_ERROR, doc.ErrorId());
}

// How deep TinyXML itself builds the tree of a text (parsed without any guard).
int parsedDepth(const std::string& text, TiXmlEncoding encoding) {
    TiXmlDocument doc;
    const std::string padded = text + std::string(4, '\0');
    doc.Parse(padded.c_str(), nullptr, encoding);
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> open = {{&doc, 0}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            deepest = std::max(deepest, depth + 1);
            open.emplace_back(e, depth + 1);
        }
    }
    return deepest;
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Depth as the parser reads the text: markup inside comments, CDATA, declarations, attribute
// values and text does not count, a top-level end tag is skipped, and a UTF-8 lead byte takes
// the bytes after it along, a numeric entity everything up to its ";", as TinyXML's reading does.
// The measure is never below the depth TinyXML reaches, in either encoding.
TEST(Xml, NestingIsMeasuredAsTheParserReadsIt) {
    struct Case {
        const char* name;
        std::string text;
        int depth;  // in UTF-8
    };
    const Case cases[] = {
        {"plain", "<r><e/><e><f/></e></r>", 3},
        {"comment", "<r><!-- </r></r> <a><a> --><e/></r>", 2},
        {"CDATA", "<r><![CDATA[</r></r><a><a>]]><e/></r>", 2},
        {"attribute values", "<r a=\"/>\" b='</r>' c=\"<a><a>\"><e/></r>", 2},
        {"text", "<r><a>/> and > /> </a></r>", 2},
        {"declaration, doctype, instruction", "<?xml version=\"1.0\"?><!DOCTYPE r><?pi x?><r/>", 1},
        {"unknown form", "<r>< a><!x><b/></r>", 2},
        {"top-level end tags", "</x></x></x><a><a><a/></a></a>", 3},
        {"lead byte takes the tag after it", "<r>\xF0<a>\xE0<b><c/></r>", 2},
        {"lead byte in a value takes the quote", "<r a=\"\xC2\"><b/>\"><c/></r>", 2},
        {"numeric entity runs to its semicolon", "<r><a>&#</a>#65;<b/></a></r>", 3},
        {"entity in a value", "<r a=\"&#x\"/>x41;\"><b/></r>", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlNestingDepth(c.text.c_str(), TIXML_ENCODING_UTF8), c.depth);
        EXPECT_EQ(parsedDepth(c.text, TIXML_ENCODING_UTF8), c.depth);
        EXPECT_GE(xmlNestingDepth(c.text.c_str(), TIXML_ENCODING_UNKNOWN),
                  parsedDepth(c.text, TIXML_ENCODING_UNKNOWN));
        EXPECT_GE(xmlNestingDepth(c.text.c_str(), TIXML_ENCODING_LEGACY),
                  parsedDepth(c.text, TIXML_ENCODING_LEGACY));
    }
}

// Filler that looks like end tags to a plain count ("/>" in text, "</" in a comment or a value)
// does not hide real nesting: 60,000 levels are refused, in every encoding, before the
// recursive parser sees them.
TEST(Xml, FillerCannotHideNestingFromTheGuard) {
    const std::string fillers[] = {"<a>/>",          "<a><!--</-->",      "<a x=\"/>\">",
                                   "<a x='</'>",     "<a><![CDATA[</]]>", "<a>&#</a>#1;",
                                   "<a>\xF0</a><a/>"};
    for (const std::string& filler : fillers) {
        SCOPED_TRACE(filler);
        const std::string text =
            "<style>" + repeated(filler, 60000) + repeated("</a>", 60000) + "</style>";
        for (TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_ENCODING_UNKNOWN}) {
            QxXmlDocument doc;
            EXPECT_FALSE(doc.LoadMem(text.c_str(), encoding));
            EXPECT_EQ(nullptr, doc.RootElement());
        }
    }
    const std::string atLimit = repeated("<a x=\"/>\">", 1000) + repeated("</a>", 1000);
    QxXmlDocument doc;
    EXPECT_TRUE(doc.LoadMem(atLimit.c_str(), TIXML_ENCODING_UTF8));
    EXPECT_FALSE(doc.LoadMem(("<b>" + atLimit + "</b>").c_str(), TIXML_ENCODING_UTF8));
}

TEST(Wait, ALowerSleepScaleEndsTheWaitsUnderWay) {
    // A host that is ending lowers the scale: a worker in a long wait does not sit it out.
    struct State {
        std::atomic<bool> waiting{false};
        std::atomic<bool> done{false};
    };
    const auto state = std::make_shared<State>();
    platform_sim::setSleepScale(1);
    std::thread waiter([state] {
        state->waiting = true;
        QuarxTime::wait(QuarxTime(600, 0));
        state->done = true;
    });
    while (!state->waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    platform_sim::setSleepScale(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(state->done) << "a higher scale does not end it";
    platform_sim::setSleepScale(0);
    for (int i = 0; i < 1000 && !state->done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform_sim::setSleepScale(1);
    EXPECT_TRUE(state->done) << "the wait of 600 s is still under way";
    // A wait still under way (the failure above) is left to end on its own.
    if (state->done) {
        waiter.join();
    } else {
        waiter.detach();
    }
}

TEST(Clock, SimulatedClockFixesHourAndMinute) {
    platform_sim::setClock(21, 7);
    const QxSystemTime t = QxDeviceTime::getCurrentTime();
    platform_sim::useSystemClock();
    EXPECT_EQ(21, t.wHour);
    EXPECT_EQ(7, t.wMinute);
    EXPECT_GE(t.wYear, 2020);
}

TEST(RefCount, RegistryCountsReferencesUntilTheLastIsGone) {
    RefCountManager& registry = *RefCountManager::getInstance();
    int object = 0;
    const size_t before = registry.size();
    ref_count* count = registry.retrieveRefCount(&object, "int");
    EXPECT_EQ(count, registry.retrieveRefCount(&object, "int"));
    EXPECT_EQ(before + 1, registry.size());
    ASSERT_EQ(0, count->lock());
    EXPECT_NE(0, count->inc_reference());
    EXPECT_EQ(1, count->dec_reference());
    EXPECT_EQ(0, count->dec_reference());
    registry.returnbackRefCount(count, "int");
    count->unLock();
    EXPECT_EQ(before, registry.size());
    EXPECT_NE(0, count->lock()) << "no longer alive";
}

}  // namespace
