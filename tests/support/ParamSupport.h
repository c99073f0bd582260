// Helpers of the parameter reading, text, correction and UI suites: KeyVal comparison and
// fixtures with a fresh device root and a reset ISP.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/TestSupport.h"

inline bool operator==(const KeyVal& a, const KeyVal& b) {
    return a.key == b.key && a.value == b.value;
}
inline void PrintTo(const KeyVal& kv, std::ostream* os) {
    *os << "(" << kv.key << "," << kv.value << ")";
}

namespace sensor_test {

// The mark every assertion report prints after its condition.
constexpr const char* kAssertionFailed = "~~~Assertion failed.";

// Nothing was written to the folder of the parameter and version files.
inline bool nothingOnFlash() {
    return std::filesystem::is_empty("/mnt/mtd/code/config_file");
}

inline std::vector<KeyVal> setOf(const ISensorController& c, u32 scheme) {
    return std::vector<KeyVal>(c.m_ppUserKeyVal[scheme], c.m_ppUserKeyVal[scheme] + c.m_nKeyValSum);
}

// A fresh device root (no debug sign file: level 1, assertions off) and a reset ISP.
class ParamAreaTest : public testing::Test {
  protected:
    void SetUp() override { platform_sim::resetIsp(); }
    void TearDown() override { removeSignFile(); }
    TempDeviceRoot root;
};

// Also a controller prepared from `factory`, with scheme 0 in force.
class PreparedParamTest : public ParamAreaTest {
  protected:
    explicit PreparedParamTest(const std::vector<KeyVal>& factory) : prepared(factory) {}
    void SetUp() override {
        ParamAreaTest::SetUp();
        prepared->m_nCurScheme = 0;
    }
    PreparedController prepared;
};

}  // namespace sensor_test
