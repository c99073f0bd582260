// The platform stand-in in a program linked without the simulation library: a bare PC
// platform. No ISP answers, the clock is the host's, shell commands and files simply run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "ia/ia_ioctrl.h"
#include "technic/QuarxTime.h"
#include "technic/QxDeviceTime.h"
#include "technic/QxFile.h"
#include "technic/SyCommand.h"

namespace fs = std::filesystem;

TEST(PlatformAlone, NoIspAnswers) {
    for (const u32 option : {IA_CMD_OPT_SET, IA_CMD_OPT_GET, IA_CMD_OPT_GET_EXEC_STATUS}) {
        SCOPED_TRACE(option);
        s32 value = 7;
        EXPECT_NE(ia_ioctrl_v2(0, static_cast<ia_cmd_e>(6), option, &value), 0);
    }
}

TEST(PlatformAlone, ClockAndSleepAreTheHostsAsAsked) {
    const auto minuteOf = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        return local.tm_hour * 60 + local.tm_min;
    };
    const std::time_t before = std::time(nullptr);
    const QxSystemTime shown = QxDeviceTime::getCurrentTime();
    const std::time_t after = std::time(nullptr);
    const int minute = shown.wHour * 60 + shown.wMinute;
    EXPECT_TRUE(minute == minuteOf(before) || minute == minuteOf(after)) << minute;

    // Unscaled: a wait lasts at least the time asked.
    const auto start = std::chrono::steady_clock::now();
    QuarxTime::wait(QuarxTime(0, 30000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(PlatformAlone, ShellCommandsAndFilesRun) {
    std::string folder = (fs::current_path() / "platform-alone-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/file";
    EXPECT_EQ(sy_system(("printf abc > " + path + "; exit 3").c_str(), 30), 3);

    QxFile file;
    ASSERT_TRUE(file.open(path.c_str(), QxFile::modeRead));
    char text[8] = {};
    EXPECT_EQ(file.read(text, sizeof text), 3);
    EXPECT_STREQ(text, "abc");
    file.close();
    ASSERT_TRUE(file.open(path.c_str(), QxFile::modeWrite | QxFile::modeTruncate));
    EXPECT_EQ(file.write("xy", 2), 2);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(fs::file_size(path), 2U);
    fs::remove_all(folder);
}
