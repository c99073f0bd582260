#include "Controls.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "Check.h"
#include "Text.h"
#include "store/ParamFiles.h"
#include "technic/QxFile.h"
#include "technic/QxXmlDocument.h"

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

bool readInt(const char* text, s32& value) {
    if (text == nullptr) return false;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && ptr != text;
}

const char* attribute(const TiXmlElement* element, const char* name) {
    const char* text = element->Attribute(name);
    return text != nullptr ? text : "";
}

// The style's items below `element` with what they allow. The style is read here in one place,
// with the rules of the tool's checks: an item is an element with a whole-number id of 0 or
// more, its range min and max, its list the children with an index.
void readItems(const TiXmlElement* element, const std::string& tab, std::vector<Control>& out) {
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        s32 id = -1;
        if (readInt(child->Attribute("id"), id) && id >= 0 &&
            std::none_of(out.begin(), out.end(),
                         [&](const Control& c) { return c.key == static_cast<u32>(id); })) {
            Control control;
            control.key = static_cast<u32>(id);
            control.label = attribute(child, "name");
            control.tab = tab;
            control.type = attribute(child, "type");
            control.hasFactory = readInt(child->Attribute("value"), control.factory);
            control.ranged = readInt(child->Attribute("min"), control.lowest) &&
                             readInt(child->Attribute("max"), control.highest) &&
                             control.lowest <= control.highest;
            if (!readInt(child->Attribute("step"), control.step) || control.step < 1)
                control.step = 1;
            for (const TiXmlElement* option = child->FirstChildElement(); option != nullptr;
                 option = option->NextSiblingElement()) {
                s32 index = 0;
                if (readInt(option->Attribute("index"), index))
                    control.labels.emplace_back(index, attribute(option, "name"));
            }
            out.push_back(control);
        }
        readItems(child, tab, out);
    }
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
    QxXmlDocument doc;
    if (!doc.LoadMem(document.c_str(), TIXML_ENCODING_UTF8) || doc.RootElement() == nullptr)
        return controls;
    for (const TiXmlElement* tab = doc.RootElement()->FirstChildElement(); tab != nullptr;
         tab = tab->NextSiblingElement()) {
        readItems(tab, attribute(tab, "key"), controls);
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
