// list: the controls of the style as v4l2-ctl -L shows a device's, as text or JSON.
#include <algorithm>

#include "Check.h"
#include "Commands.h"
#include "Controls.h"
#include "JsonOutput.h"
#include "Output.h"
#include "Text.h"

namespace sensorctl {

namespace {

// The menu's name of a value, or "".
std::string labelOf(const Control& control, s32 value) {
    for (const auto& [index, label] : control.labels) {
        if (index == value) return label;
    }
    return "";
}

Json controlJson(const Control& c) {
    Json out = {{"key", c.key},
                {"name", c.name.empty() ? Json(nullptr) : Json(c.name)},
                {"label", c.label},
                {"tab", c.tab},
                {"type", c.type},
                {"value", c.held ? Json(c.value) : Json(nullptr)},
                {"factory", c.hasFactory ? Json(c.factory) : Json(nullptr)},
                {"unit", *c.unit != 0 ? Json(c.unit) : Json(nullptr)},
                {"saved", !c.unsaved}};
    if (c.ranged) {
        out["min"] = c.lowest;
        out["max"] = c.highest;
        out["step"] = c.step;
    }
    if (!c.labels.empty()) {
        Json menu = Json::array();
        for (const auto& [index, label] : c.labels)
            menu.push_back({{"value", index}, {"label", label}});
        out["menu"] = menu;
    }
    return out;
}

// "3 (1/25)": a value with its menu name, when it has one.
std::string valueText(const Control& control, bool has, s32 value) {
    if (!has) return "-";
    const std::string label = labelOf(control, value);
    return std::to_string(value) + (label.empty() ? "" : " (" + label + ")");
}

void sayControl(const Control& c) {
    std::string limits;
    if (c.ranged) {
        limits = "min=" + std::to_string(c.lowest) + " max=" + std::to_string(c.highest) +
                 " step=" + std::to_string(c.step) + " ";
    }
    if (*c.unit != 0) limits += std::string("unit=") + c.unit + " ";
    say("  %-28s %5u %-6s : %sfactory=%s value=%s%s\n", (c.name.empty() ? c.label : c.name).c_str(),
        c.key, c.type.c_str(), limits.c_str(), valueText(c, c.hasFactory, c.factory).c_str(),
        valueText(c, c.held, c.value).c_str(), c.unsaved ? "  * not saved" : "");
    for (const auto& [index, label] : c.labels) say("  %43d: %s\n", index, label.c_str());
}

// The controls the words choose: a tab's by its key, a key's by name or number, in the order
// asked; every control without words.
bool choose(Session& s, const std::vector<Control>& all, const Args& words,
            std::vector<Control>& chosen) {
    if (words.empty()) {
        chosen = all;
        return true;
    }
    for (const auto& word : words) {
        const size_t before = chosen.size();
        std::copy_if(all.begin(), all.end(), std::back_inserter(chosen),
                     [&](const Control& c) { return c.tab == word; });
        if (chosen.size() != before) continue;
        u32 key = 0;
        std::string error;
        if (!resolveKey(s.controller(), word, key, error)) {
            printError(error + " (nor a tab of the style)");
            return false;
        }
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const Control& c) { return c.key == key; });
        if (found == all.end()) {
            printError("key " + word + " has no item in the style");
            return false;
        }
        chosen.push_back(*found);
    }
    return true;
}

}  // namespace

bool cmdList(Session& s, const Args& given) {
    Args words = given;
    const bool json = takeFlag(words, "--json");
    std::vector<Control> controls;
    if (!choose(s, readControls(s), words, controls)) return false;
    if (json) {
        Json list = Json::array();
        for (const Control& control : controls) list.push_back(controlJson(control));
        sayJson({{"scheme", s.controller().m_nCurScheme}, {"controls", list}});
        return true;
    }
    std::string tab;
    for (const Control& control : controls) {
        if (control.tab != tab || &control == controls.data()) say("%s:\n", control.tab.c_str());
        tab = control.tab;
        sayControl(control);
    }
    return true;
}

}  // namespace sensorctl
