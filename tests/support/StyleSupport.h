// Helpers for the tests of the stored files, the system configuration and the style documents:
// a fixture for the style queries, assertion reports, heap texts and small style queries.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/TestSupport.h"

namespace sensor_test::style {

// The style queries read the ranges of the ISP and the show-beaway flag: each test starts with
// the ISP reset and the flag cleared, and the flag is set back to its default afterwards.
class StyleQueryTest : public testing::Test {
  protected:
    void SetUp() override {
        platform_sim::resetIsp();
        setshowBeawayFalg(false);
    }
    void TearDown() override {
        setshowBeawayFalg(true);
        platform_sim::resetIsp();
    }
};

// Whether the output holds the assertion report of this condition text.
bool hasReport(const std::string& output, const std::string& condition);
// Whether the output holds any assertion report.
bool hasAnyReport(const std::string& output);

// A heap text owned with the C allocator, as the style functions resize and free it.
class HeapText {
  public:
    explicit HeapText(const std::string& text);
    ~HeapText() { std::free(m_text); }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    char*& get() { return m_text; }
    std::string str() const { return m_text != nullptr ? m_text : ""; }

  private:
    char* m_text;
};

// The "key" attributes of the root's child elements, in order; empty when the text does not
// parse. An element without "key" gives "-".
std::vector<std::string> tabKeys(const std::string& xml);
// The "id" of every element that has one, depth first in document order.
std::vector<int> itemIds(const std::string& xml);
// The attribute of the first element with this id; "" when there is none.
std::string itemAttribute(const std::string& xml, int id, const char* attribute);
// The "index" attributes of the children of the first element with this id.
std::vector<int> comboIndexes(const std::string& xml, int id);

// Every key of the key-command map.
const std::vector<u32>& mapKeys();

}  // namespace sensor_test::style
