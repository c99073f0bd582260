#include "Controls.h"

#include <algorithm>
#include <memory>

#include "Check.h"
#include "UiStyle.h"
#include "store/ParamFiles.h"
#include "technic/QxFile.h"

namespace sensorctl {

namespace {

// The units that are known; other keys are scales or indexes without one.
struct Unit {
    u32 key;
    const char* unit;
};
constexpr Unit kUnits[] = {
    {KEY_SCHEME_START_HOUR, "h"},
    {KEY_SCHEME_START_MIN, "min"},
    {KEY_SCHEME_END_HOUR, "h"},
    {KEY_SCHEME_END_MIN, "min"},
    {KEY_DTN_H, "h"},
    {KEY_DTN_M, "min"},
    {KEY_NTD_H, "h"},
    {KEY_NTD_M, "min"},
    {KEY_DELAY, "s"},
};

const char* unitOf(u32 key) {
    for (const Unit& unit : kUnits) {
        if (unit.key == key) return unit.unit;
    }
    return "";
}

}  // namespace

std::vector<KeyVal> storedSet(const std::string& path) {
    QxFile file;
    std::vector<KeyVal> set;
    if (!file.open(path.c_str())) return set;
    set.resize(static_cast<size_t>(file.getLength()) / sizeof(KeyVal));
    const INT64 bytes = file.read(set.data(), static_cast<INT64>(set.size() * sizeof(KeyVal)));
    set.resize(static_cast<size_t>(bytes) / sizeof(KeyVal));
    return set;
}

std::vector<u32> unsavedKeys(ISensorController& c) {
    std::vector<u32> keys;
    if (!flushSaves(c) || c.m_ppUserKeyVal == nullptr) return keys;
    const u32 scheme = static_cast<u32>(c.m_nCurScheme);
    const std::vector<KeyVal> stored = storedSet(getParamFileName(c.m_nCameraID, c.m_nCurScheme));
    for (u32 i = 0; i < c.m_nKeyValSum; ++i) {
        const u32 key = c.m_ppUserKeyVal[scheme][i].key;
        u32 held = 0;
        if (c.getKeyValFromCache(scheme, key, held) < 0) continue;
        const auto record = std::find_if(stored.begin(), stored.end(),
                                         [&](const KeyVal& pair) { return pair.key == key; });
        if (record == stored.end() || static_cast<u32>(record->value) != held) keys.push_back(key);
    }
    return keys;
}

std::vector<Control> readControls(Session& session) {
    ISensorController& c = session.controller();
    std::vector<Control> controls;
    const std::string document = session.unrecorded([&] { return c.getUIStyleFile(); });
    const std::shared_ptr<const uistyle::Style> style = uistyle::Style::of(document);
    for (const uistyle::Tab& tab : style->tabs()) {
        for (const uistyle::Item& item : tab.items) {
            Control control;
            control.key = item.id;
            control.label = item.name;
            control.tab = tab.key;
            control.type = item.type;
            control.hasFactory = item.hasValue;
            control.factory = item.value;
            control.ranged = item.limits.ranged;
            control.lowest = item.limits.lowest;
            control.highest = item.limits.highest;
            control.step = item.step;
            control.labels = item.limits.values;
            controls.push_back(control);
        }
    }
    const std::vector<u32> unsaved = unsavedKeys(c);
    for (Control& control : controls) {
        control.name = keyName(c, control.key);
        control.unit = unitOf(control.key);
        u32 held = 0;
        control.held = c.m_nCurScheme >= 0 && c.getKeyValFromCache(static_cast<u32>(c.m_nCurScheme),
                                                                   control.key, held) >= 0;
        control.value = static_cast<s32>(held);
        control.unsaved = std::find(unsaved.begin(), unsaved.end(), control.key) != unsaved.end();
    }
    return controls;
}

}  // namespace sensorctl
