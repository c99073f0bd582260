// The controller object: its fresh state, channel setup, the show flags and the per-scheme
// value cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "controls/KeyIndex.h"
#include "state/ControllerState.h"
#include "store/SetState.h"
#include "style/PrintedStyle.h"
#include "support/TestSupport.h"

static bool operator==(const KeyVal& a, const KeyVal& b) {
    return a.key == b.key && a.value == b.value;
}

namespace {

using sensor_test::captureStdout;
using sensor_test::PreparedController;
using sensor_test::writeDeviceFile;

constexpr const char* kMachineInfo = "/mnt/mtd/code/factory_setting/machineinfo.ini";
constexpr u32 kSchemes = 4;  // the factory set is set 4

// The five scheme keys, then brightness, contrast and brightness again (a key listed twice).
const std::vector<KeyVal> kFactory = {{8000, 0}, {8001, 0}, {8002, 0}, {8003, 0},
                                      {8004, 0}, {34, 50},  {35, 60},  {34, 99}};
constexpr int kBrightness = 5;  // index of the first 34
constexpr int kContrast = 6;

std::vector<KeyVal> setOf(ISensorController& c, u32 scheme) {
    return std::vector<KeyVal>(c.m_ppUserKeyVal[scheme], c.m_ppUserKeyVal[scheme] + c.m_nKeyValSum);
}

class ControllerTest : public testing::Test {
  protected:
    void TearDown() override { sensor_test::removeSignFile(); }
    sensor_test::TempDeviceRoot root;
};

// --- construction and channel setup ---

// A controller's state (its set indexes, its style's print, its unread marks) lives exactly as
// long as the controller: one made later in the same memory starts with none of it.
TEST_F(ControllerTest, AControllerMadeWhereAnotherEndedHasNoneOfItsState) {
    std::optional<ISensorController> c(std::in_place);
    const void* place = &*c;
    set_state::markUnread(place, 1);
    const auto print = style_printed::printedStyleOf(place, "<style/>");
    EXPECT_EQ(style_printed::printedStyleOf(place, "<style/>"), print);  // kept
    EXPECT_EQ(print.use_count(), 2);
    c.reset();
    EXPECT_EQ(print.use_count(), 1);  // released with the controller
    c.emplace();
    ASSERT_EQ(&*c, place);
    EXPECT_FALSE(set_state::isUnread(place, 1));
    EXPECT_NE(style_printed::printedStyleOf(place, "<style/>"), print);
}

TEST_F(ControllerTest, FreshControllerHasNoSchemeAndAnIdleThread) {
    ISensorController c;
    EXPECT_EQ(c.getSensorStatus(), 0);
    EXPECT_EQ(c.m_nParamMode, 1);
    EXPECT_EQ(c.m_nCurScheme, -1);
    EXPECT_EQ(c.m_nLastScheme, -1);
    EXPECT_EQ(c.m_nCameraID, 1);
    EXPECT_EQ(c.m_nVersion, 8u);
    EXPECT_EQ(c.m_nKeyCmdNum, 150u);
    EXPECT_EQ(c.m_nLastSchedule, 255);
    EXPECT_EQ(c.m_ppUserKeyVal, nullptr);
    EXPECT_EQ(c.getSensorType(), 0);
    ASSERT_NE(c.m_pSensorThread, nullptr);
    EXPECT_EQ(c.m_pSensorThread->name(), "SensorThread");
    EXPECT_FALSE(c.m_pSensorThread->isRunning());
}

struct ChannelRow {
    const char* proves;       // the case's name
    const char* machineInfo;  // nullptr: no machine-information file
    int channel;
    int cameraId;
};

class ChannelTest : public ControllerTest, public testing::WithParamInterface<ChannelRow> {};

TEST_P(ChannelTest, ThermalDeviceIsAlwaysChannelTwo) {
    if (GetParam().machineInfo != nullptr) writeDeviceFile(kMachineInfo, GetParam().machineInfo);
    ISensorController c;
    c.setChannelID(GetParam().channel);
    EXPECT_EQ(c.m_nCameraID, GetParam().cameraId);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceTypes, ChannelTest,
    testing::Values(ChannelRow{"AThermalDeviceAskedForOneIsTwo",
                               "[info]\nDeviceType=13\nHardwareModel=Hi3516AV200\n", 1, 2},
                    ChannelRow{"AThermalDeviceAskedForThreeIsTwo", "DeviceType=13\n", 3, 2},
                    ChannelRow{"APlainDeviceKeepsOne", "DeviceType=1\n", 1, 1},
                    ChannelRow{"AnotherDeviceKeepsThree", "DeviceType=14\n", 3, 3},
                    ChannelRow{"NoMachineInformationKeepsOne", nullptr, 1, 1}),
    [](const testing::TestParamInfo<ChannelRow>& info) { return std::string(info.param.proves); });

TEST_F(ControllerTest, WdrFlagIsPerControllerAndBeawayFlagProcessWide) {
    ISensorController a;
    ISensorController b;
    bool shown = true;
    a.setShowWDRFalg(false);
    EXPECT_TRUE(a.getShowWDRFalg(shown));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(b.getShowWDRFalg(shown));
    EXPECT_TRUE(shown);

    a.setShowBeawayFalg(false);
    EXPECT_TRUE(b.getShowBeawayFalg(shown));
    EXPECT_FALSE(shown);
    EXPECT_FALSE(g_bShoWBeawayFalg);
    b.setShowBeawayFalg(true);
    EXPECT_TRUE(a.getShowBeawayFalg(shown));
    EXPECT_TRUE(shown);
}

TEST_F(ControllerTest, ZoomFocusParametersAreCopiedInAndOut) {
    ISensorController c;
    SensorZoomFocusParam in;
    in.setLockZoomFocusEnable(true);
    in.setZoomSpeed(3);
    in.setFocusSpeed(5);
    EXPECT_EQ(c.setSensorZoomFocusParam(in), 0);
    SensorZoomFocusParam out;
    EXPECT_EQ(c.getSensorZoomFocusParam(out), 0);
    EXPECT_TRUE(out.getLockZoomFocusEnable());
    EXPECT_EQ(out.getZoomSpeed(), 3);
    EXPECT_EQ(out.getFocusSpeed(), 5);
}

// --- the per-scheme cache ---

struct StoreRow {
    const char* proves;  // the case's name
    u32 scheme;
    u32 key;
    bool force;
    int result;
};

class CacheStoreTest : public ControllerTest, public testing::WithParamInterface<StoreRow> {};

TEST_P(CacheStoreTest, StoresIntoTheFirstEntryOfTheKeyOrNowhere) {
    const StoreRow& row = GetParam();
    PreparedController c(kFactory, kSchemes);
    EXPECT_EQ(c->setKeyValToCache(row.scheme, row.key, 77, row.force), row.result);
    for (u32 s = 0; s <= kSchemes; ++s) {
        std::vector<KeyVal> expected = kFactory;
        if (row.result >= 0 && s == row.scheme) expected[row.result].value = 77;
        EXPECT_EQ(setOf(*c, s), expected) << "set " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, CacheStoreTest,
    testing::Values(StoreRow{.proves = "AUserSchemeStoresIntoItsEntry",
                             .scheme = 0,
                             .key = 35,
                             .force = false,
                             .result = kContrast},
                    StoreRow{.proves = "TheLastUserSchemeStoresToo",
                             .scheme = 3,
                             .key = 34,
                             .force = false,
                             .result = kBrightness},
                    StoreRow{.proves = "TheFactorySetRefusesAStoreNotForced",
                             .scheme = kSchemes,
                             .key = 35,
                             .force = false,
                             .result = -2},
                    StoreRow{.proves = "TheFactorySetTakesAForcedStore",
                             .scheme = kSchemes,
                             .key = 34,
                             .force = true,
                             .result = kBrightness},
                    StoreRow{.proves = "AKeyNotInTheSetIsStoredNowhere",
                             .scheme = 0,
                             .key = 9999,
                             .force = false,
                             .result = -1},
                    StoreRow{.proves = "AForcedKeyNotInTheSetIsStoredNowhere",
                             .scheme = kSchemes,
                             .key = 9999,
                             .force = true,
                             .result = -1},
                    StoreRow{.proves = "ASchemePastTheFactorySetIsRefused",
                             .scheme = kSchemes + 1,
                             .key = 35,
                             .force = false,
                             .result = -2},
                    StoreRow{.proves = "SchemeMinusOneIsRefused",
                             .scheme = 0xFFFFFFFFu,
                             .key = 35,
                             .force = false,
                             .result = -2},
                    // Past the factory set even a forced store is refused.
                    StoreRow{.proves = "AForcedStorePastTheFactorySetIsRefused",
                             .scheme = kSchemes + 1,
                             .key = 35,
                             .force = true,
                             .result = -1},
                    StoreRow{.proves = "AForcedStoreToSchemeMinusOneIsRefused",
                             .scheme = 0xFFFFFFFFu,
                             .key = 35,
                             .force = true,
                             .result = -1}),
    [](const testing::TestParamInfo<StoreRow>& info) { return std::string(info.param.proves); });

TEST_F(ControllerTest, CacheReadsUserSetsAndTheFactorySet) {
    PreparedController c(kFactory, kSchemes);
    c->m_ppUserKeyVal[1][kContrast].value = 61;
    c->m_ppUserKeyVal[kSchemes][kContrast].value = 64;
    u32 value = 0;
    EXPECT_EQ(c->getKeyValFromCache(1, 35, value), kContrast);
    EXPECT_EQ(value, 61u);
    EXPECT_EQ(c->getKeyValFromCache(kSchemes, 35, value), kContrast);
    EXPECT_EQ(value, 64u);
    EXPECT_EQ(c->getKeyValFromCache(0, 34, value), kBrightness);
    EXPECT_EQ(value, 50u);  // the first of the two entries
}

// The position the search along the set from its front finds.
int searchFromFront(const std::vector<KeyVal>& set, u32 key) {
    for (size_t i = 0; i < set.size(); ++i) {
        if (set[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

TEST_F(ControllerTest, EverySetAnswersItsOwnFirstEntryWhateverOrderItsKeysHave) {
    PreparedController c(kFactory, kSchemes);
    // Set 1 as a stored file of another layout left it: other order, 35 twice, no 8004.
    const std::vector<KeyVal> other = {{35, 1},   {34, 2},   {8000, 3}, {35, 4},
                                       {8003, 5}, {8002, 6}, {8001, 7}, {36, 8}};
    std::copy(other.begin(), other.end(), c->m_ppUserKeyVal[1]);
    const u32 keys[] = {8000, 8001, 8002, 8003, 8004, 34, 35, 36, 9999};
    for (int round = 0; round < 2; ++round) {
        for (u32 s : {0u, 1u, kSchemes}) {
            const std::vector<KeyVal> set = setOf(*c, s);
            for (u32 key : keys) {
                u32 value = 0;
                const int found = searchFromFront(set, key);
                EXPECT_EQ(c->getKeyValFromCache(s, key, value), found) << s << " " << key;
                if (found >= 0) {
                    EXPECT_EQ(static_cast<s32>(value), set[found].value);
                }
                EXPECT_EQ(c->setKeyValToCache(s, key, value, true), found) << s << " " << key;
            }
        }
        // Keys moved after the first lookups are still found where they are now.
        std::rotate(c->m_ppUserKeyVal[1], c->m_ppUserKeyVal[1] + 3, c->m_ppUserKeyVal[1] + 8);
    }
}

TEST_F(ControllerTest, SetsMadeAgainInTheSameMemoryAnswerTheirNewFirstEntries) {
    PreparedController c(kFactory, kSchemes);
    u32 value = 0;
    EXPECT_EQ(c->getKeyValFromCache(1, 35, value), kContrast);
    // What uinit and init come to when the new sets land where the old ones were: the indexes
    // are dropped, and the memory holds another layout, with 35 in front as well.
    controller_state::Locked(&*c)->indexes.clear();
    std::vector<KeyVal> again = kFactory;
    again[0] = {35, 7};
    for (u32 s = 0; s <= kSchemes; ++s) std::copy(again.begin(), again.end(), c->m_ppUserKeyVal[s]);
    for (u32 s : {0u, 1u, kSchemes}) {
        EXPECT_EQ(c->getKeyValFromCache(s, 35, value), 0) << s;
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(c->setKeyValToCache(s, 35, 8, true), 0) << s;
    }
}

// An owner in static storage (a host's static controller) goes at exit, after the main thread's
// thread-local objects: its lookups and the end of its state must still work then.
struct OwnerGoingAtExit {
    std::vector<KeyVal> set{{35, 1}, {36, 2}};
    OwnerGoingAtExit() { controller_state::create(this); }
    OwnerGoingAtExit(const OwnerGoingAtExit&) = delete;
    OwnerGoingAtExit& operator=(const OwnerGoingAtExit&) = delete;
    ~OwnerGoingAtExit() {
        if (controller_state::Locked(this)->indexes.first(set.data(), 2, 36) != 1) std::abort();
        controller_state::destroy(this);
    }
};

TEST(KeyIndex, KeysCollidingAtTheEndOfTheTableAreFoundFromItsFront) {
    // Each of these keys hashes to the last slot of a table of 16 (sequences of up to 8 keys):
    // the later ones go on at the table's front.
    const std::vector<std::vector<u32>> sequences = {
        {8, 21}, {8, 21, 42}, {8, 21, 42, 55, 76}, {34, 8, 21, 42, 8, 21}};
    for (const std::vector<u32>& keys : sequences) {
        SCOPED_TRACE(testing::PrintToString(keys));
        const key_index::FirstIndex index(keys);
        for (u32 key : keys) {
            const auto first = std::find(keys.begin(), keys.end(), key) - keys.begin();
            EXPECT_EQ(index.find(key), first) << key;
        }
        // Absent keys of the same slot, and of the slots the later keys took.
        for (u32 key : {97u, 110u, 131u, 0u, 1u}) EXPECT_EQ(index.find(key), -1) << key;
    }
}

TEST(KeyIndexAtExit, AnOwnerGoingAfterTheThreadLocalsLooksUpAndEndsItsState) {
    static OwnerGoingAtExit owner;
    EXPECT_EQ(controller_state::Locked(&owner)->indexes.first(owner.set.data(), 2, 36), 1);
}

TEST_F(ControllerTest, CacheReadOfAMissingKeyLeavesTheOutputAndPrintsNothing) {
    sensor_test::writeSignFile("7");
    PreparedController c(kFactory, kSchemes);
    u32 value = 12345;
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(c->getKeyValFromCache(0, 9999, value), -1); }), "");
    EXPECT_EQ(value, 12345u);
}

struct InvalidSchemeRow {
    const char* proves;  // the case's name
    u32 scheme;
    const char* levelLine;
    const char* printed;
};

class InvalidSchemeTest : public ControllerTest,
                          public testing::WithParamInterface<InvalidSchemeRow> {};

TEST_P(InvalidSchemeTest, ReadPastTheFactorySetFailsWithADebugTrace) {
    sensor_test::writeSignFile(GetParam().levelLine);
    PreparedController c(kFactory, kSchemes);
    u32 value = 12345;
    EXPECT_EQ(
        captureStdout([&] { EXPECT_EQ(c->getKeyValFromCache(GetParam().scheme, 35, value), -1); }),
        GetParam().printed);
    EXPECT_EQ(value, 12345u);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, InvalidSchemeTest,
    testing::Values(InvalidSchemeRow{"PastTheFactorySetIsTracedAtLevelSix", kSchemes + 1, "6",
                                     "\33[0m\33[0mcan not find val, invalid sheme(5) \n\33[0m"},
                    InvalidSchemeRow{"SchemeMinusOneIsTracedAtLevelSix", 0xFFFFFFFFu, "6",
                                     "\33[0m\33[0mcan not find val, invalid sheme(-1) \n\33[0m"},
                    InvalidSchemeRow{"NothingIsTracedAtLevelFive", kSchemes + 1, "5", ""}),
    [](const testing::TestParamInfo<InvalidSchemeRow>& info) {
        return std::string(info.param.proves);
    });

TEST_F(ControllerTest, SameValueIsJudgedAgainstTheSchemeInForce) {
    PreparedController c(kFactory, kSchemes);
    c->m_ppUserKeyVal[1][kContrast].value = 10;
    c->m_ppUserKeyVal[2][kContrast].value = 20;
    c->m_nCurScheme = 1;
    c->m_nLastScheme = 2;
    EXPECT_TRUE(c->isKeyValSame({35, 10}));
    EXPECT_FALSE(c->isKeyValSame({35, 20}));
    EXPECT_FALSE(c->isKeyValSame({9999, 10}));
    EXPECT_TRUE(c->isKeyValSame({34, 50}));  // the first entry of the key counts
    EXPECT_FALSE(c->isKeyValSame({34, 99}));

    // During a switch the values in force are those of the scheme being left.
    c->m_nFlags.fetch_or(ISensorController::switching_flag);
    EXPECT_TRUE(c->isKeyValSame({35, 20}));
    EXPECT_FALSE(c->isKeyValSame({35, 10}));
    c->m_nLastScheme = -1;
    EXPECT_FALSE(c->isKeyValSame({35, 60}));
    c->m_nFlags.fetch_and(~static_cast<u32>(ISensorController::switching_flag));
}

TEST_F(ControllerTest, NothingIsTheSameBeforeTheFirstSwitch) {
    PreparedController c(kFactory, kSchemes);
    EXPECT_FALSE(c->isKeyValSame({35, 60}));
}

TEST_F(ControllerTest, CacheWithoutSetsAnswersFailure) {
    ISensorController c;
    c.m_stSysConf.nSchemeSum = kSchemes;
    c.m_nKeyValSum = static_cast<u32>(kFactory.size());
    c.m_nCurScheme = 0;
    u32 value = 12345;
    EXPECT_EQ(c.setKeyValToCache(0, 35, 1, false), -1);
    EXPECT_EQ(c.setKeyValToCache(kSchemes, 35, 1, true), -1);
    EXPECT_EQ(c.getKeyValFromCache(0, 35, value), -1);
    EXPECT_EQ(value, 12345u);
    EXPECT_FALSE(c.isKeyValSame({35, 60}));
}

}  // namespace
