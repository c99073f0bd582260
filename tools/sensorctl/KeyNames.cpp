#include "KeyNames.h"

#include <algorithm>
#include <cctype>

#include "Text.h"
#include "ValueText.h"

namespace sensorctl {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

bool inParameterSet(const ISensorController& c, u32 key) {
    for (u32 i = 0; c.m_ppUserKeyVal != nullptr && i < c.m_nKeyValSum; ++i) {
        if (c.m_ppUserKeyVal[c.m_stSysConf.nSchemeSum][i].key == key) return true;
    }
    return false;
}

}  // namespace

const std::vector<MapKey>& mapKeys() {
    static const std::vector<MapKey> keys = {
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) {key, #name},
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
    };
    return keys;
}

std::string keyName(const ISensorController& c, u32 key) {
    // The video notification around a WDR change is no key of the map.
    if (key == KEY_WDR_SWITCH_DONE) return "KEY_WDR_SWITCH_DONE";
    for (u32 i = 0; c.m_pKeyCmdMap != nullptr && i < c.m_nKeyCmdNum; ++i) {
        if (c.m_pKeyCmdMap[i].key == key) return c.m_pKeyCmdMap[i].key_name;
    }
    return "";
}

std::vector<std::string> keyNames(const ISensorController& c) {
    std::vector<std::string> names;
    for (u32 i = 0; c.m_pKeyCmdMap != nullptr && i < c.m_nKeyCmdNum; ++i) {
        names.emplace_back(c.m_pKeyCmdMap[i].key_name);
    }
    return names;
}

bool resolveKey(const ISensorController& c, const std::string& text, u32& key, std::string& error) {
    s32 number = 0;
    const std::string word = trim(text);
    if (readInt(word.c_str(), number)) {
        key = static_cast<u32>(number);
        if (number >= 0 && (!keyName(c, key).empty() || inParameterSet(c, key))) return true;
        error = "unknown key: " + word + " (not in the key-command map or the parameter sets)";
        return false;
    }
    if (word.empty()) {
        error = "missing key";
        return false;
    }
    // Names compare without case, and the KEY_ in front may be left out.
    const std::string wanted =
        lower(word).rfind("key_", 0) == 0 ? lower(word) : "key_" + lower(word);
    const std::vector<std::string> names = keyNames(c);
    std::vector<std::string> lowered;
    for (u32 i = 0; i < names.size(); ++i) {
        lowered.push_back(lower(names[i]));
        if (lowered.back() == wanted) {
            key = c.m_pKeyCmdMap[i].key;
            return true;
        }
    }
    error = "unknown key: " + word;
    const std::string likely = suggest(wanted, lowered);
    const auto best = std::find(lowered.begin(), lowered.end(), likely);
    if (!likely.empty()) error += " (did you mean " + names[best - lowered.begin()] + "?)";
    return false;
}

}  // namespace sensorctl
