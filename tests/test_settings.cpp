// The settings import's file change on the medium model: the new sets of every scheme are
// written as one change. With the power cut at every step of the import (the files, then the
// channel brought up again on them) and the device booted again by starting sensorctl on it:
// - every scheme holds its old set, or every scheme holds its new one, never a mix; the files
//   and the sets a new controller reads agree;
// - an import whose commit record is on the medium after the cut gives the new sets; one
//   reported as unchanged left the old sets, one reported as written the new ones;
// - nothing of the import is left on the medium, and the next import goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "SettingsStore.h"
#include "support/LifeSupport.h"
#include "support/StyleSupport.h"
#include "support/ToolSupport.h"

// The emulator that runs the tool in a cross build; empty on the build machine.
#ifndef SENSORCTL_LAUNCHER
#define SENSORCTL_LAUNCHER ""
#endif

namespace sensor_test {
namespace {

constexpr int kSchemes = 4;
constexpr const char* kDetail = "(max_scheme=4)";
// Torn writes kept at the cut: none, a byte, within the first record, past it, all of it.
const std::vector<INT64> kTorn = {0, 1, 5, 13, 1 << 20};

using Sets = std::vector<std::vector<KeyVal>>;

Sets oldSets() {
    return {withValue(savableStyleSet(), KEY_BRIGHTNESS, 11),
            withValue(savableStyleSet(), KEY_BRIGHTNESS, 12),
            withValue(savableStyleSet(), KEY_SATURATION, 13),
            withValue(savableStyleSet(), KEY_CONTRAST, 14)};
}

// Every scheme changes, one of them in its window.
Sets newSets() {
    return {withValue(savableStyleSet(), KEY_BRIGHTNESS, 21),
            withValue(savableStyleSet(), KEY_BRIGHTNESS, 22),
            withValue(withValue(savableStyleSet(), KEY_SATURATION, 23), 8001, 6),
            withValue(savableStyleSet(), KEY_CONTRAST, 24)};
}

std::vector<sensorctl::SchemeSet> importOf(const Sets& sets) {
    std::vector<sensorctl::SchemeSet> change;
    change.reserve(kSchemes);
    for (int s = 0; s < kSchemes; ++s) change.emplace_back(s, sets[static_cast<size_t>(s)]);
    return change;
}

class SettingsImportPowerCut : public ::testing::Test {
  protected:
    TempDeviceRoot root;
    RecordingVideoModule video;

    PowerCutDevice device;

    SettingsImportPowerCut() {
        // The module configuration that sensorctl reads, for the hardware of the machine
        // information.
        const SmallDevice small;
        writeDeviceFile("/hd1/moduleConfig/moduleConfig.xml",
                        "<ModuleConfig>\n  <Hardware model=\"" + small.model + "\" code=\"" +
                            small.code + "\">\n    <Module id=\"1\" parameters=\"\" detail=\"" +
                            kDetail + "\"/>\n  </Hardware>\n</ModuleConfig>\n");
    }

    // The channel brought up on the files as they are.
    std::unique_ptr<ISensorController> startChannel() {
        auto c = std::make_unique<ISensorController>();
        c->setChannelID(1);
        c->setVideoStreamModule(&video);
        c->init(moduleConfigure(kDetail));
        return c;
    }

    // The device started again: sensorctl starts on it (and ends) without a report in its log,
    // then a channel comes up on what that start left.
    std::unique_ptr<ISensorController> boot() {
        const std::string log = root.path() + "/sensorctl.log";
        std::filesystem::remove(log);
        const ToolRun tool =
            runShell(SENSORCTL_LAUNCHER " " + shellQuote(SENSORCTL_PATH) + " --root " +
                     shellQuote(root.path()) + " --sleep-scale 0.01 status 2>&1 </dev/null");
        EXPECT_EQ(tool.status, 0) << tool.output;
        std::ostringstream logged;
        logged << std::ifstream(log).rdbuf();
        EXPECT_FALSE(style::hasAnyReport(logged.str())) << logged.str();
        return startChannel();
    }

    // The import as sensorctl makes it, on a running channel, with the cut at step n.
    struct Run {
        bool reached;
        bool write;
        sensorctl::StoreResult result;
        bool recordOnMedium;  // the commit record is on the medium after the cut
    };
    Run importWithCut(int n, INT64 torn) {
        for (int s = 0; s < kSchemes; ++s) writeKeyValFile(schemeFile(s), oldSets()[s]);
        writeVersionFile(8);
        std::unique_ptr<ISensorController> c;
        captureStdout([&] { c = startChannel(); });
        platform_sim::cutPowerAtStep(n, torn);
        auto result = sensorctl::StoreResult::unchanged;
        captureStdout([&] {
            result = sensorctl::replaceSchemeFiles(1, importOf(newSets()));
            // The channel comes up again on the files, as the import's restart does.
            c->uinit();
            sensorctl::finishInterruptedImport(1);
            c->init(moduleConfigure(kDetail));
        });
        Run run{platform_sim::powerWasCut(), platform_sim::powerCutAWrite(), result, false};
        captureStdout([&] { c->uinit(); });
        platform_sim::reboot();
        run.recordOnMedium = deviceFileExists(sensorctl::importRecordName(1));
        return run;
    }

    // After the next start: the files and the sets read are all old or all new. True: new.
    bool checkNextStart(const Run& run) {
        std::unique_ptr<ISensorController> c;
        const std::string out = captureStdout([&] { c = boot(); });
        EXPECT_FALSE(style::hasAnyReport(out)) << out;
        Sets files, read;
        for (int s = 0; s < kSchemes; ++s) {
            files.push_back(readKeyValFile(schemeFile(s)));
            read.push_back(setOf(*c, static_cast<u32>(s)));
            EXPECT_FALSE(deviceFileExists(schemeFile(s) + ".import")) << s;
        }
        EXPECT_EQ(files, read);
        EXPECT_TRUE(files == oldSets() || files == newSets());
        // Once the record is on the medium the change is decided: the start completes it.
        if (run.recordOnMedium || run.result == sensorctl::StoreResult::written) {
            EXPECT_EQ(files, newSets());
        }
        if (run.result == sensorctl::StoreResult::unchanged) {
            EXPECT_EQ(files, oldSets());
        }
        EXPECT_FALSE(deviceFileExists(sensorctl::importRecordName(1)));
        captureStdout([&] { c->uinit(); });
        return files == newSets();
    }
};

TEST_F(SettingsImportPowerCut, EveryStepLeavesEverySchemeOldOrEverySchemeNew) {
    int steps = 0, newFrom = 0, recordLeft = 0;
    for (int n = 1;; ++n) {
        Run run{};
        for (INT64 torn : kTorn) {
            SCOPED_TRACE(testing::Message() << "cut at step " << n << ", torn " << torn);
            run = importWithCut(n, torn);
            const bool isNew = checkNextStart(run);
            // Once the record is on the medium, every later cut gives the new sets.
            if (newFrom != 0) {
                EXPECT_TRUE(isNew);
            }
            if (isNew && newFrom == 0) newFrom = n;
            recordLeft += run.recordOnMedium ? 1 : 0;
            if (!run.reached || !run.write || HasFailure()) break;
        }
        if (!run.reached || HasFailure()) break;
        steps = n;
    }
    // The sweep went past the commit record into the renames and the restart, and some cuts
    // left the record for the next start to complete.
    EXPECT_GT(newFrom, 1);
    EXPECT_GT(steps, newFrom);
    EXPECT_GT(recordLeft, 0);
    std::printf("import: %d steps swept, the new sets from step %d on, %d cuts left the record\n",
                steps, newFrom, recordLeft);
}

TEST_F(SettingsImportPowerCut, AnImportWithoutACutWritesEverySchemeAndLeavesNothingBehind) {
    for (int s = 0; s < kSchemes; ++s) writeKeyValFile(schemeFile(s), oldSets()[s]);
    captureStdout([&] {
        EXPECT_EQ(sensorctl::replaceSchemeFiles(1, importOf(newSets())),
                  sensorctl::StoreResult::written);
    });
    for (int s = 0; s < kSchemes; ++s) {
        EXPECT_EQ(readKeyValFile(schemeFile(s)), newSets()[s]) << s;
        EXPECT_FALSE(deviceFileExists(schemeFile(s) + ".import")) << s;
        EXPECT_FALSE(deviceFileExists(schemeFile(s) + ".import.tmp")) << s;
    }
    EXPECT_FALSE(deviceFileExists(sensorctl::importRecordName(1)));
    EXPECT_EQ(sensorctl::importRecordName(2),
              "/mnt/mtd/code/config_file/sensor-thermal-import.commit");
}

}  // namespace
}  // namespace sensor_test
