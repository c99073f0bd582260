// Power cuts on the medium model, swept over every step of each save path through the
// controller: flush, the factory reset, init on an empty flash, init after a version change,
// and the merged style file of a start on a stored device. For every step n the power goes at
// step n (a write cut there may also leave its first bytes), the device boots again with a new
// controller, and then:
// - every scheme's file holds its old or its new set whole, or is missing where the old state
//   had none, and the sets the new controller reads are old or new;
// - the version file is missing, or holds a whole version; version 8 never stands beside a
//   file of the old layout;
// - what the operation reported as done is there: a flush that returned 0, an operation the
//   cut did not reach;
// - the next boot makes no report, and the next flush is saved.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "support/LifeSupport.h"
#include "support/StyleSupport.h"

namespace sensor_test {
namespace {

constexpr int kSchemes = 4;
constexpr const char* kDetail = "(max_scheme=4)";
const std::string kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";
// Torn writes kept at the cut: none, a byte, within the first record, past it, all of it. The
// flush, whose steps are few, is swept over every byte of its file.
const std::vector<INT64> kTorn = {0, 1, 5, 13, 1 << 20};

using Sets = std::vector<std::vector<KeyVal>>;
// A scheme's file as the old and the new state have it; nullopt: no file.
using Stored = std::optional<std::vector<KeyVal>>;

std::vector<INT64> everyByte() {
    std::vector<INT64> sizes;
    const auto fileBytes = static_cast<INT64>(savableStyleSet().size() * sizeof(KeyVal));
    for (INT64 n = 0; n <= fileBytes; ++n) sizes.push_back(n);
    return sizes;
}

Sets factorySets() {
    return Sets(kSchemes, withValue(savableStyleSet(), KEY_SCHEME_MODE, 0));
}

Sets userSets() {
    return {withValue(savableStyleSet(), KEY_BRIGHTNESS, 11),
            withValue(savableStyleSet(), KEY_BRIGHTNESS, 12),
            withValue(savableStyleSet(), KEY_SATURATION, 13),
            withValue(savableStyleSet(), KEY_CONTRAST, 14)};
}

struct SavePath {
    const char* name;
    std::optional<Sets> before;  // stored sets before the operation; nullopt: empty flash
    u32 versionBefore;
    Sets after;  // the sets once the operation is through
    std::vector<INT64> torn;
    // Brings the device to where the operation starts; the running controller, when any.
    std::function<void(std::unique_ptr<ISensorController>&)> prepare;
    // 0 when it reported the save as done; 1 when it reports nothing (init, the reset).
    std::function<int(std::unique_ptr<ISensorController>&)> operation;
};

class PowerCutSweep : public ::testing::TestWithParam<SavePath> {
  protected:
    TempDeviceRoot root;

    PowerCutDevice device;

    static std::unique_ptr<ISensorController> boot(RecordingVideoModule& video) {
        auto c = std::make_unique<ISensorController>();
        c->setChannelID(1);
        c->setVideoStreamModule(&video);
        c->init(moduleConfigure(kDetail));
        return c;
    }

    void storeState(const SavePath& path) {
        for (int s = 0; s < kSchemes + 1; ++s) removeDeviceFile(schemeFile(s));
        removeDeviceFile(kVersionFile);
        if (!path.before) return;
        for (int s = 0; s < kSchemes; ++s) writeKeyValFile(schemeFile(s), (*path.before)[s]);
        writeVersionFile(path.versionBefore);
    }

    struct Run {
        bool reached;  // the cut step was reached
        bool write;    // and it was a write
        int result;
    };

    // Runs the operation with the cut at step n.
    Run runWithCut(const SavePath& path, int n, INT64 torn) {
        int result = -1;
        storeState(path);
        std::unique_ptr<ISensorController> c;
        captureStdout([&] { path.prepare(c); });
        platform_sim::cutPowerAtStep(n, torn);
        captureStdout([&] { result = path.operation(c); });
        const Run run{platform_sim::powerWasCut(), platform_sim::powerCutAWrite(), result};
        captureStdout([&] { c->uinit(); });
        platform_sim::reboot();
        return run;
    }

    // What the medium holds after the reboot, checked against the old and the new state.
    void checkMedium(const SavePath& path, bool done) {
        u32 version = 0;
        const bool hasVersion = readVersionFile(version);
        std::string versionBytes;
        readDeviceFile(kVersionFile, versionBytes);
        if (deviceFileExists(kVersionFile)) {
            EXPECT_EQ(versionBytes.size(), 4u);
            EXPECT_TRUE(version == 8 || (path.before && version == path.versionBefore)) << version;
        }
        for (int s = 0; s < kSchemes; ++s) {
            SCOPED_TRACE(s);
            const Stored old = path.before ? Stored((*path.before)[s]) : std::nullopt;
            const std::vector<KeyVal>& now = path.after[s];
            if (!deviceFileExists(schemeFile(s))) {
                // Missing only before the operation is through, and only where the factory set
                // that the next boot writes is the old or the new set.
                EXPECT_FALSE(done);
                EXPECT_TRUE(!old || now == factorySets()[s] || *old == factorySets()[s]);
                continue;
            }
            const std::vector<KeyVal> stored = readKeyValFile(schemeFile(s));
            if (done) {
                EXPECT_EQ(stored, now);
            } else {
                EXPECT_TRUE(stored == now || (old && stored == *old));
            }
            // Version 8 says every file follows the layout of this code.
            if (hasVersion && version == 8 && old && path.versionBefore != 8) {
                EXPECT_NE(stored, *old);
            }
            EXPECT_FALSE(deviceFileExists(schemeFile(s) + ".tmp"));
        }
        EXPECT_FALSE(deviceFileExists(kVersionFile + ".tmp"));
        if (done) {
            EXPECT_EQ(version, 8u);
        }
    }

    // The next boot reads old or new sets without a report, and its flush is saved.
    void checkNextBoot(const SavePath& path) {
        RecordingVideoModule video;
        std::unique_ptr<ISensorController> c;
        const std::string out = captureStdout([&] { c = boot(video); });
        ASSERT_TRUE(c->m_ppUserKeyVal != nullptr);
        EXPECT_FALSE(style::hasAnyReport(out)) << out;
        for (int s = 0; s < kSchemes; ++s) {
            const std::vector<KeyVal> set = setOf(*c, s);
            EXPECT_TRUE(set == path.after[s] || (path.before && set == (*path.before)[s])) << s;
        }
        u32 version = 0;
        EXPECT_TRUE(readVersionFile(version));
        EXPECT_EQ(version, 8u);
        captureStdout([&] {
            EXPECT_EQ(c->setParameter(KEY_BRIGHTNESS, 33, true), 0);
            EXPECT_EQ(c->flush(), 0);
            c->uinit();
        });
        EXPECT_EQ(valueOf(readKeyValFile(schemeFile(0)), KEY_BRIGHTNESS), 33);
    }
};

TEST_P(PowerCutSweep, EveryStepLeavesOldOrNewSettingsWhole) {
    const SavePath& path = GetParam();
    int steps = 0;
    int writes = 0;
    for (int n = 1;; ++n) {
        Run run{};
        for (INT64 torn : path.torn) {
            SCOPED_TRACE(testing::Message()
                         << path.name << ", cut at step " << n << ", torn " << torn);
            run = runWithCut(path, n, torn);
            checkMedium(path, !run.reached || run.result == 0);
            checkNextBoot(path);
            // Only a write cut leaves anything of itself: other steps need one run.
            if (!run.reached || !run.write || HasFailure()) break;
        }
        if (!run.reached || HasFailure()) break;
        steps = n;
        writes += run.write ? 1 : 0;
    }
    EXPECT_GT(steps, 0);
    EXPECT_GT(writes, 0);
    RecordProperty("steps", steps);
    std::printf("%s: %d steps swept, %d of them writes\n", path.name, steps, writes);
}

RecordingVideoModule g_video;

// A controller ready for init.
void construct(std::unique_ptr<ISensorController>& c) {
    c = std::make_unique<ISensorController>();
    c->setChannelID(1);
    c->setVideoStreamModule(&g_video);
}

// A controller started on the stored sets, with scheme 0's brightness changed.
void startWithChange(std::unique_ptr<ISensorController>& c) {
    construct(c);
    c->init(moduleConfigure(kDetail));
    c->setParameter(KEY_BRIGHTNESS, 61, true);
}

int initOnce(std::unique_ptr<ISensorController>& c) {
    c->init(moduleConfigure(kDetail));
    return 1;
}

Sets flushedSets() {
    Sets sets = userSets();
    sets[0] = withValue(sets[0], KEY_BRIGHTNESS, 61);
    return sets;
}

INSTANTIATE_TEST_SUITE_P(
    SavePaths, PowerCutSweep,
    ::testing::Values(SavePath{"flush", userSets(), 8, flushedSets(), everyByte(), startWithChange,
                               [](auto& c) { return c->flush(); }},
                      SavePath{"factory reset", userSets(), 8, factorySets(), kTorn,
                               startWithChange,
                               [](auto& c) {
                                   c->resetParameters();
                                   return 1;
                               }},
                      SavePath{"init on an empty flash", std::nullopt, 0, factorySets(), kTorn,
                               construct, initOnce},
                      SavePath{"init after a version change", userSets(), 7, factorySets(), kTorn,
                               construct, initOnce},
                      SavePath{"merged style file of a start on stored sets", userSets(), 8,
                               userSets(), kTorn, construct, initOnce}),
    [](const ::testing::TestParamInfo<SavePath>& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace sensor_test
