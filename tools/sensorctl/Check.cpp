#include "Check.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Text.h"
#include "store/ParamFiles.h"

namespace sensorctl {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool inParameterSet(const ISensorController& c, u32 key) {
    for (u32 i = 0; c.m_ppUserKeyVal != nullptr && i < c.m_nKeyValSum; ++i) {
        if (c.m_ppUserKeyVal[c.m_stSysConf.nSchemeSum][i].key == key) return true;
    }
    return false;
}

std::string describe(const ISensorController& c, u32 key) {
    const std::string name = keyName(c, key);
    return std::to_string(key) + (name.empty() ? "" : " (" + name + ")");
}

bool readInt(const char* text, s32& value) {
    if (text == nullptr) return false;
    const char* end = text + std::char_traits<char>::length(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && ptr != text;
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

bool parseValue(const std::string& text, s32& value, std::string& error) {
    const std::string word = trim(text);
    if (readInt(word.c_str(), value)) return true;
    long long wide = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, wide);
    if (!word.empty() && ptr == end &&
        (ec == std::errc::result_out_of_range || ec == std::errc())) {
        error = "value " + word + " does not fit in 32 bits (-2147483648 to 2147483647)";
    } else {
        error = "not a number: " + (word.empty() ? std::string("(nothing)") : word);
    }
    return false;
}

ParameterCheck::ParameterCheck(ISensorController& controller)
    : m_controller(controller), m_style(uistyle::Style::of(controller.getUIStyleFile())) {}

bool ParameterCheck::check(const std::string& keyText, const std::string& valueText, bool force,
                           KeyVal& pair, std::string& error) const {
    u32 key = 0;
    s32 value = 0;
    if (!resolveKey(m_controller, keyText, key, error)) return false;
    if (!parseValue(valueText, value, error)) {
        error = "key " + describe(m_controller, key) + ": " + error;
        return false;
    }
    const uistyle::Limits* limits = m_style->limits(key);
    if (!force && limits != nullptr && !limits->allows(value)) {
        error = "value " + std::to_string(value) + " of key " + describe(m_controller, key) +
                " is outside what the style allows now: " + limits->allowedText() +
                " (--force sends it anyway)";
        return false;
    }
    pair = {key, value};
    return true;
}

bool ParameterCheck::checkText(const std::string& text, bool force, std::vector<KeyVal>& pairs,
                               std::string& error) const {
    std::vector<std::vector<std::string>> groups;
    if (!splitBracketed(text, groups) ||
        std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.size() != 2; })) {
        error = "bad parameter text: " + text + " (expected (KEY,VALUE)(KEY,VALUE)...)";
        return false;
    }
    pairs.clear();
    for (const auto& group : groups) {
        KeyVal pair{};
        if (!check(group[0], group[1], force, pair, error)) return false;
        pairs.push_back(pair);
    }
    return true;
}

bool flushSaves(ISensorController& c) {
    int scheme = -1;
    c.getParamScheme(scheme);
    return scheme >= 0 && static_cast<u32>(scheme) < c.m_stSysConf.nSchemeSum;
}

std::string whyNotWritable(const ISensorController& c, int scheme) {
    switch (storedSetState(c, scheme)) {
        case StoredSet::degraded:
            return "the camera started without reading its machine information or a style "
                   "document (an I/O error): nothing is saved until a start reads them";
        case StoredSet::unread:
            return "the file of scheme " + std::to_string(scheme) +
                   " could not be read at start: reload it first";
        case StoredSet::read:
            break;
    }
    return "";
}

std::string windowProblem(int code) {
    switch (code) {
        case sensor_schemes::kWindowValid:
            return "";
        case sensor_schemes::kWindowStartAfterMidnight:
            return "the window starts after 24:00";
        case sensor_schemes::kWindowEndAfterMidnight:
            return "the window ends after 24:00";
        case sensor_schemes::kWindowStartNotBeforeEnd:
            return "the window's start is not before its end (windows do not cross midnight)";
        default:
            return "the scheme could not be saved (result " + std::to_string(code) + ")";
    }
}

bool splitBracketed(const std::string& text, std::vector<std::vector<std::string>>& groups) {
    groups.clear();
    size_t at = 0;
    const std::string whole = trim(text);
    while (at < whole.size()) {
        if (whole[at] != '(') return false;
        const size_t close = whole.find(')', at);
        if (close == std::string::npos) return false;
        const std::string inside = whole.substr(at + 1, close - at - 1);
        if (inside.find('(') != std::string::npos) return false;
        std::vector<std::string> items;
        for (size_t from = 0;;) {
            const size_t comma = inside.find(',', from);
            items.push_back(trim(inside.substr(from, comma - from)));
            if (items.back().empty()) return false;
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        groups.push_back(items);
        at = close + 1;
    }
    return !groups.empty();
}

}  // namespace sensorctl
