#include "support/EngineSupport.h"

namespace sensor_test {

std::vector<KeyVal> engineFactory() {
    return {
        {KEY_SCHEME_MODE, 0},
        {KEY_SCHEME_START_HOUR, 0},
        {KEY_SCHEME_START_MIN, 0},
        {KEY_SCHEME_END_HOUR, 0},
        {KEY_SCHEME_END_MIN, 0},
        {KEY_EMPTY1, 0},
        {KEY_EMPTY2, 0},
        {KEY_BRIGHTNESS, 50},
        {KEY_SATURATION, 50},
        {KEY_DN_MODE, 0},
        {KEY_DTN_THR, 50},
        {KEY_NTD_THR, 40},
        {KEY_DN_SENSITIVITY, 3},
        {KEY_DTN_H, 18},
        {KEY_DTN_M, 0},
        {KEY_NTD_H, 6},
        {KEY_NTD_M, 0},
        {KEY_LIGHT_TYPE, 0},
        {KEY_IR_MODE, 0},
        {KEY_IR_MODE_INTELL, 0},
        {KEY_WHITE_MODE, 0},
        {KEY_WHITE_MODE_INTELL, 0},
        {KEY_WDR_MODE, 0},
        {KEY_MIRROR, 0},
        {KEY_BEAWAY, 0},
        {KEY_ANTI_SHAKE_SWITCH, 0},
        {KEY_AUTO_FOCUS_ONCE, 0},
        {KEY_NONE_COLOR_MODE, 0},
        {KEY_CAP_OFF_ADJ_H_CUR, 0},
        {KEY_PANO_ID, 0},
    };
}

int OrderingVideoModule::notifySensorParam(int channel, int key, int value) const {
    ispCallsBefore.push_back(platform_sim::ispCalls().size());
    return RecordingVideoModule::notifySensorParam(channel, key, value);
}

size_t countOf(const std::string& output, const std::string& text) {
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

EngineTest::EngineTest(const std::vector<KeyVal>& factory, u32 schemes, int channel)
    : root(), prepared(factory, schemes, channel), c(*prepared) {
    platform_sim::resetIsp();
    c.setVideoStreamModule(&video);
}

EngineTest::~EngineTest() {
    setshowBeawayFalg(true);
    removeSignFile();
}

s32 EngineTest::cached(u32 scheme, u32 key) {
    u32 value = 0xDEADBEEF;
    EXPECT_GE(c.getKeyValFromCache(scheme, key, value), 0) << "key " << key;
    return static_cast<s32>(value);
}

void EngineTest::setCached(u32 scheme, u32 key, s32 value) {
    EXPECT_GE(c.setKeyValToCache(scheme, key, static_cast<u32>(value), true), 0) << "key " << key;
}

int EngineTest::apply(std::vector<KeyVal> pairs, bool cache) {
    return c.setParameters(pairs.data(), static_cast<u32>(pairs.size()), cache);
}

void EngineTest::enterScheme(int scheme) {
    c.m_nCurScheme = scheme;
}

void EngineTest::showTraces() {
    writeSignFile("6");
}

}  // namespace sensor_test
