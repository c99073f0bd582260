// Restore, flush and the last-saved parameters:
// - flush writes the set of a user scheme with a valid window, and nothing otherwise; a flush
//   that saves nothing fails and leaves the stored file;
// - restore re-sends the cached value of a key, sends nothing for a stored-only key and
//   answers -1 with a report for a key the set lacks;
// - restoreAeMode stops when the focus mode cannot be restored;
// - resetToLastParameters applies only what differs from the cache;
// - setDNMode changes the cache only, setMirrorMode the cache and the file;
// - before init and after uinit each answers its failure or nothing-to-do value and writes
//   nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "store/SetState.h"
#include "support/TestSupport.h"

namespace {

using sensor_test::CallSummary;
using sensor_test::captureStdout;
using sensor_test::ispCallSummary;
using sensor_test::schemeFile;

constexpr int kIsp = 0;
constexpr u32 kSchemes = 4;

const std::vector<KeyVal> kFactory = {
    {8000, 0}, {8001, 8}, {8002, 0}, {8003, 18}, {8004, 0},
    {16, 0},   {1536, 0}, {144, 0},  {2384, 0},  {34, 50},
};

std::vector<std::pair<u32, s32>> pairs(const KeyVal* set, size_t count) {
    std::vector<std::pair<u32, s32>> out;
    for (size_t i = 0; i < count; ++i) out.emplace_back(set[i].key, set[i].value);
    return out;
}

std::vector<std::pair<u32, s32>> pairs(const std::vector<KeyVal>& set) {
    return pairs(set.data(), set.size());
}

class RestoreTest : public ::testing::Test {
  protected:
    RestoreTest() {
        platform_sim::resetIsp();
        c->setVideoStreamModule(&video);
        c->m_nCurScheme = 0;
    }
    ~RestoreTest() override { platform_sim::resetIsp(); }

    s32 cached(int scheme, u32 key) {
        u32 value = 0xDEAD;
        c->getKeyValFromCache(static_cast<u32>(scheme), key, value);
        return static_cast<s32>(value);
    }
    std::vector<std::pair<u32, s32>> cachedSet(int scheme) {
        return pairs(c->m_ppUserKeyVal[scheme], c->m_nKeyValSum);
    }
    bool nothingStored() {
        return std::filesystem::is_empty(root.host("/mnt/mtd/code/config_file"));
    }

    sensor_test::TempDeviceRoot root;
    sensor_test::RecordingVideoModule video;
    sensor_test::PreparedController c{kFactory, kSchemes};
};

TEST_F(RestoreTest, FlushWritesNothingWithoutAUserSchemeInForce) {
    for (int scheme : {static_cast<int>(kSchemes), -1}) {
        SCOPED_TRACE(scheme);
        c->m_nCurScheme = scheme;
        EXPECT_EQ(c->flush(), 0);
        EXPECT_TRUE(nothingStored());
    }
}

TEST_F(RestoreTest, FlushRefusesAnInvalidWindow) {
    c->setKeyValToCache(0, 8001, 10, false);
    c->setKeyValToCache(0, 8003, 9, false);
    EXPECT_EQ(c->flush(), 507);
    EXPECT_TRUE(nothingStored());
}

TEST_F(RestoreTest, FlushWritesTheSetOfTheSchemeInForce) {
    c->m_nCurScheme = 1;
    c->setKeyValToCache(1, 34, 77, false);
    EXPECT_EQ(c->flush(), 0);
    EXPECT_EQ(pairs(sensor_test::readKeyValFile(schemeFile(1))), cachedSet(1));
    EXPECT_FALSE(sensor_test::deviceFileExists(schemeFile(0)));
}

TEST_F(RestoreTest, FlushThatSavesNothingFailsAndKeepsTheStoredFile) {
    sensor_test::writeKeyValFile(schemeFile(0), kFactory);
    c->setKeyValToCache(0, 34, 61, false);
    {
        sensor_test::UnwritableFolder folder("/mnt/mtd/code/config_file");
        captureStdout([&] { EXPECT_EQ(c->flush(), -1); });
        bool mirrored = false;
        captureStdout([&] { mirrored = c->setMirrorMode(1); });
        EXPECT_TRUE(mirrored);  // applied, even though not saved
    }
    EXPECT_EQ(pairs(sensor_test::readKeyValFile(schemeFile(0))), pairs(kFactory));
    EXPECT_EQ(c->flush(), 0);
    EXPECT_EQ(pairs(sensor_test::readKeyValFile(schemeFile(0))), cachedSet(0));
}

TEST_F(RestoreTest, RestoreResendsTheCachedValue) {
    platform_sim::setIspValue(kIsp, 34, 70);
    EXPECT_EQ(c->restore(34), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {50}}}));
    EXPECT_EQ(cached(0, 34), 50);
}

TEST_F(RestoreTest, RestoreReadsTheFactorySetWhenItIsInForce) {
    c->m_nCurScheme = kSchemes;
    c->setKeyValToCache(kSchemes, 34, 40, true);
    EXPECT_EQ(c->restore(34), 0);
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {40}}}));
}

TEST_F(RestoreTest, RestoreOfAStoredOnlyKeySendsNothing) {
    EXPECT_EQ(c->restore(8001), 0);
    EXPECT_TRUE(ispCallSummary().empty());
}

TEST_F(RestoreTest, RestoreOfAMissingKeyFailsWithAReport) {
    int result = 0;
    const std::string printed = captureStdout([&] { result = c->restore(9999); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(printed.find("restore key(9999) failed! make sure it is sensor ui key"),
              std::string::npos);
    EXPECT_TRUE(ispCallSummary().empty());
}

TEST_F(RestoreTest, RestoreAeModeStopsWhenTheFocusModeFails) {
    platform_sim::setIspResult(kIsp, 1536, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(c->restoreAeMode());
    for (const auto& call : ispCallSummary()) EXPECT_NE(call.cmd, 16u);
}

TEST_F(RestoreTest, RestoreAeModeResendsFocusAndExposureModes) {
    EXPECT_TRUE(c->restoreAeMode());
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{1536, 0, {0}}, {16, 0, {0}}}));
}

TEST_F(RestoreTest, ResetToLastParametersSendsNothingWhenTheFileEqualsTheCache) {
    sensor_test::writeKeyValFile(schemeFile(0), kFactory);
    EXPECT_TRUE(c->resetToLastParameters());
    EXPECT_TRUE(ispCallSummary().empty());
    EXPECT_EQ(c->m_nFlags.load() & ISensorController::reloading_flag, 0u);
}

TEST_F(RestoreTest, ResetToLastParametersAppliesAndCachesWhatDiffers) {
    std::vector<KeyVal> stored = kFactory;
    stored.back().value = 60;  // key 34
    sensor_test::writeKeyValFile(schemeFile(0), stored);
    EXPECT_TRUE(c->resetToLastParameters());
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {60}}}));
    EXPECT_EQ(cached(0, 34), 60);
}

// The stored records are matched by key: a file in another order applies its values, and a
// record of a key the set lacks never reaches the ISP.
TEST_F(RestoreTest, ResetToLastParametersMatchesTheStoredRecordsByKey) {
    std::vector<KeyVal> stored = kFactory;
    stored.back().value = 60;  // key 34
    std::reverse(stored.begin(), stored.end());
    stored.push_back({0xDEAD, 1});
    sensor_test::writeKeyValFile(schemeFile(0), stored);
    captureStdout([&] { EXPECT_TRUE(c->resetToLastParameters()); });
    EXPECT_EQ(ispCallSummary(), (std::vector<CallSummary>{{34, 0, {60}}}));
    EXPECT_EQ(cached(0, 34), 60);
}

// A stored file that does not open or is not read whole says nothing of the stored set: the
// reload fails, and the cache and the ISP stay as they are.
TEST_F(RestoreTest, ResetToLastParametersOfAFileThatCannotBeReadFailsAndChangesNothing) {
    std::vector<KeyVal> stored = kFactory;
    stored.back().value = 60;        // key 34
    for (int failedStep : {1, 2}) {  // the open, the read
        SCOPED_TRACE(failedStep);
        sensor_test::writeKeyValFile(schemeFile(0), stored);
        c->setKeyValToCache(0, 34, 61, false);
        const auto before = cachedSet(0);
        platform_sim::failFileSteps(failedStep);
        bool reloaded = true;
        captureStdout([&] { reloaded = c->resetToLastParameters(); });
        platform_sim::failFileSteps(0);
        EXPECT_FALSE(reloaded);
        EXPECT_TRUE(ispCallSummary().empty());
        EXPECT_EQ(cachedSet(0), before);
        EXPECT_EQ(c->m_nFlags.load() & ISensorController::reloading_flag, 0u);
    }
}

// A set whose file could not be read at start is not saved over that file, until a reload
// has read it.
TEST_F(RestoreTest, FlushOfASetNotReadFromItsFileRefusesUntilItIsReloaded) {
    std::vector<KeyVal> stored = kFactory;
    stored.back().value = 60;  // key 34
    sensor_test::writeKeyValFile(schemeFile(0), stored);
    sensor::store::markUnread(&c.c, 0);
    c->setKeyValToCache(0, 8001, 6, false);
    captureStdout([&] { EXPECT_EQ(c->flush(), -1); });
    EXPECT_EQ(pairs(sensor_test::readKeyValFile(schemeFile(0))), pairs(stored));

    EXPECT_TRUE(c->resetToLastParameters());
    c->setKeyValToCache(0, 8001, 6, false);
    EXPECT_EQ(c->flush(), 0);
    stored[1].value = 6;  // key 8001
    EXPECT_EQ(pairs(sensor_test::readKeyValFile(schemeFile(0))), pairs(stored));
}

TEST_F(RestoreTest, ResetToLastParametersDoesNothingWithoutAUserSchemeInForce) {
    sensor_test::writeKeyValFile(schemeFile(0), {{34, 60}});
    for (int scheme : {static_cast<int>(kSchemes), -1}) {
        SCOPED_TRACE(scheme);
        c->m_nCurScheme = scheme;
        EXPECT_TRUE(c->resetToLastParameters());
        EXPECT_TRUE(ispCallSummary().empty());
    }
}

TEST_F(RestoreTest, SetDNModeChangesTheCacheNotTheFile) {
    EXPECT_TRUE(c->setDNMode(1));
    EXPECT_EQ(cached(0, 144), 1);
    EXPECT_TRUE(nothingStored());
}

TEST_F(RestoreTest, SetMirrorModeChangesTheCacheAndTheFile) {
    EXPECT_TRUE(c->setMirrorMode(1));
    EXPECT_EQ(cached(0, 2384), 1);
    EXPECT_EQ(pairs(sensor_test::readKeyValFile(schemeFile(0))), cachedSet(0));
}

void expectNothingToDo(ISensorController& s) {
    EXPECT_EQ(s.flush(), 0);
    EXPECT_EQ(s.restore(34), -1);
    EXPECT_FALSE(s.restoreAeMode());
    EXPECT_TRUE(s.resetToLastParameters());
    EXPECT_FALSE(s.setDNMode(1));
    EXPECT_FALSE(s.setMirrorMode(1));
}

TEST(RestoreUninitialised, BeforeInitNothingIsDoneOrStored) {
    sensor_test::TempDeviceRoot root;
    platform_sim::resetIsp();
    sensor_test::writeKeyValFile(schemeFile(0), kFactory);
    ISensorController fresh;
    expectNothingToDo(fresh);
    EXPECT_TRUE(ispCallSummary().empty());
    EXPECT_EQ(pairs(sensor_test::readKeyValFile(schemeFile(0))), pairs(kFactory));
}

TEST(RestoreUninitialised, AfterUinitNothingIsDoneOrStored) {
    sensor_test::TempDeviceRoot root;
    platform_sim::resetIsp();
    sensor_test::PreparedController c{kFactory, kSchemes};
    c->m_nCurScheme = 0;
    c->uinit();
    platform_sim::clearIspCalls();
    expectNothingToDo(*c);
    EXPECT_TRUE(ispCallSummary().empty());
    EXPECT_TRUE(std::filesystem::is_empty(root.host("/mnt/mtd/code/config_file")));
}

}  // namespace
