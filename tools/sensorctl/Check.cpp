#include "Check.h"

#include <algorithm>

namespace sensorctl {

namespace {

std::string describe(const ISensorController& c, u32 key) {
    const std::string name = keyName(c, key);
    return std::to_string(key) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace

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

}  // namespace sensorctl
