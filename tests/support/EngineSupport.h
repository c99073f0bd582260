// Fixtures of the parameter-engine suites: a controller prepared from a small factory list in
// a temporary device root, with the ISP reset and a recording video module.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace sensor_test {

// A small factory list: the five scheme keys first, then a few keys of every kind the
// parameter engine treats (plain, day/night, light-type pairs, handlers with notifications).
std::vector<KeyVal> engineFactory();

// Also notes how many ISP calls had been made when each notification arrived, so a test can
// check the order of notifications and ISP calls.
class OrderingVideoModule : public RecordingVideoModule {
  public:
    int notifySensorParam(int channel, int key, int value) const override;
    mutable std::vector<size_t> ispCallsBefore;
};

// How often `text` occurs in `output`.
size_t countOf(const std::string& output, const std::string& text);

class EngineTest : public ::testing::Test {
  protected:
    explicit EngineTest(const std::vector<KeyVal>& factory = engineFactory(), u32 schemes = 4,
                        int channel = 1);
    ~EngineTest() override;

    // The cached value of key in scheme; fails the test when the set does not hold the key.
    s32 cached(u32 scheme, u32 key);
    void setCached(u32 scheme, u32 key, s32 value);
    // setParameters on a copy of the list.
    int apply(std::vector<KeyVal> pairs, bool cache = true);
    // Makes `scheme` the one in force without a switch.
    void enterScheme(int scheme);
    // Turns the dbg traces on (sign file at level 6).
    void showTraces();

    TempDeviceRoot root;
    OrderingVideoModule video;
    PreparedController prepared;
    ISensorController& c;
};

}  // namespace sensor_test
