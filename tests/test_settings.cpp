// The settings import's file change on the medium model: the new sets of every scheme are
// written as one change. With the power cut at every step of the import (the files, then the
// channel brought up again on them) and the device booted again as sensorctl starts it:
// - every scheme holds its old set, or every scheme holds its new one, never a mix; the files
//   and the sets a new controller reads agree;
// - an import reported as unchanged left the old sets, one reported as written the new ones
//   (decided: the next start completes it when its record reached the medium);
// - nothing of the import is left on the medium, and the next import goes through.
#include <gtest/gtest.h>

#include <memory>

#include "SettingsStore.h"
#include "support/LifeSupport.h"
#include "support/StyleSupport.h"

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

    std::unique_ptr<ISensorController> boot() {
        auto c = std::make_unique<ISensorController>();
        c->setChannelID(1);
        c->setVideoStreamModule(&video);
        sensorctl::finishInterruptedImport(c->m_nCameraID);
        c->init(moduleConfigure(kDetail));
        return c;
    }

    // The import as sensorctl makes it, on a running channel, with the cut at step n.
    struct Run {
        bool reached;
        bool write;
        sensorctl::StoreResult result;
    };
    Run importWithCut(int n, INT64 torn) {
        for (int s = 0; s < kSchemes; ++s) writeKeyValFile(schemeFile(s), oldSets()[s]);
        writeVersionFile(8);
        std::unique_ptr<ISensorController> c;
        captureStdout([&] { c = boot(); });
        platform_sim::cutPowerAtStep(n, torn);
        auto result = sensorctl::StoreResult::unchanged;
        captureStdout([&] {
            result = sensorctl::replaceSchemeFiles(1, importOf(newSets()));
            // The channel comes up again on the files, as the import's restart does.
            c->uinit();
            sensorctl::finishInterruptedImport(1);
            c->init(moduleConfigure(kDetail));
        });
        const Run run{platform_sim::powerWasCut(), platform_sim::powerCutAWrite(), result};
        captureStdout([&] { c->uinit(); });
        platform_sim::reboot();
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
        if (run.result == sensorctl::StoreResult::unchanged) {
            EXPECT_EQ(files, oldSets());
        }
        if (run.result == sensorctl::StoreResult::written) {
            EXPECT_EQ(files, newSets());
        }
        EXPECT_FALSE(deviceFileExists(sensorctl::importRecordName(1)));
        captureStdout([&] { c->uinit(); });
        return files == newSets();
    }
};

TEST_F(SettingsImportPowerCut, EveryStepLeavesEverySchemeOldOrEverySchemeNew) {
    int steps = 0, newFrom = 0;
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
            if (!run.reached || !run.write || HasFailure()) break;
        }
        if (!run.reached || HasFailure()) break;
        steps = n;
    }
    // The sweep went past the commit record into the renames and the restart.
    EXPECT_GT(newFrom, 1);
    EXPECT_GT(steps, newFrom);
    std::printf("import: %d steps swept, the new sets from step %d on\n", steps, newFrom);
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
