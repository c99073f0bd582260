#include "ImagingMap.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace onvif {

namespace {

// The standard's modes have fewer values than the style's: a token's first row is the value it
// writes, and a later row of the same token a style value that only reads as it (shutter and
// iris priority are automatic exposure, the fixed white-balance presets are not automatic).
constexpr Choice kOffOn[] = {{"OFF", 0}, {"ON", 1}};
constexpr Choice kExposureModes[] = {{"AUTO", 0}, {"MANUAL", 1}, {"AUTO", 2}, {"AUTO", 3}};
constexpr Choice kFocusModes[] = {{"AUTO", 0}, {"MANUAL", 1}, {"MANUAL", 2}};
// Day keeps the IR cut filter in (ON), night takes it out (OFF); the timed mode is automatic.
constexpr Choice kIrCutModes[] = {{"AUTO", 0}, {"ON", 1}, {"OFF", 2}, {"AUTO", 3}};
constexpr Choice kWdrModes[] = {{"OFF", 0}, {"ON", 1}, {"ON", 2}};
constexpr Choice kWhiteBalanceModes[] = {
    {"AUTO", 0}, {"MANUAL", 1}, {"MANUAL", 2}, {"MANUAL", 3}, {"MANUAL", 4}};

#define IRCUT_ADJ "Extension/Extension/IrCutFilterAutoAdjustment"
#define EXT3 "Extension/Extension/Extension/"

// One constructor per unit, so that each row below reads as its field, its key and its rule.
constexpr Field number(const char* setting, const char* option, u32 key) {
    return {setting, option, key, Unit::number};
}
constexpr Field choice(const char* setting, const char* option, u32 key,
                       std::span<const Choice> choices) {
    return {setting, option, key, Unit::choice, 0, 0, choices};
}
constexpr Field span(const char* setting, const char* option, u32 key, double low, double high,
                     u32 alsoKey = 0) {
    return {setting, option, key, Unit::span, low, high, {}, 1, alsoKey};
}
constexpr Field listed(const char* setting, const char* option, u32 key, double factor) {
    return {setting, option, key, Unit::listed, 0, 0, {}, factor};
}
constexpr Field seconds(const char* setting, const char* option, u32 key) {
    return {setting, option, key, Unit::seconds};
}

constexpr std::array kFields = {
    choice("BacklightCompensation/Mode", "BacklightCompensation/Mode", 128, kOffOn),
    number("BacklightCompensation/Level", "BacklightCompensation/Level", 130),
    number("Brightness", "Brightness", 34),
    number("ColorSaturation", "ColorSaturation", 2337),
    number("Contrast", "Contrast", 2353),
    choice("Exposure/Mode", "Exposure/Mode", 16, kExposureModes),
    // Exposure times are microseconds; the style names its shutter values in seconds.
    listed("Exposure/MaxExposureTime", "Exposure/MaxExposureTime", 49, 1e6),
    number("Exposure/MaxGain", "Exposure/MaxGain", 65),
    listed("Exposure/ExposureTime", "Exposure/ExposureTime", 50, 1e6),
    number("Exposure/Gain", "Exposure/Gain", 66),
    number("Exposure/Iris", "Exposure/Iris", 82),
    choice("Focus/AutoFocusMode", "Focus/AutoFocusModes", 1536, kFocusModes),
    // The near limit is in metres, as the style names its values.
    listed("Focus/NearLimit", "Focus/NearLimit", 1537, 1),
    choice("IrCutFilter", "IrCutFilterModes", 144, kIrCutModes),
    number("Sharpness", "Sharpness", 2321),
    choice("WideDynamicRange/Mode", "WideDynamicRange/Mode", 2368, kWdrModes),
    number("WideDynamicRange/Level", "WideDynamicRange/Level", 2369),
    choice("WhiteBalance/Mode", "WhiteBalance/Mode", 768, kWhiteBalanceModes),
    number("WhiteBalance/CrGain", "WhiteBalance/YrGain", 770),
    number("WhiteBalance/CbGain", "WhiteBalance/YbGain", 771),
    choice("Extension/ImageStabilization/Mode", "Extension/ImageStabilization/Mode", 2416, kOffOn),
    number("Extension/ImageStabilization/Level", "Extension/ImageStabilization/Level", 2417),
    // The boundary offsets are -1 to 1 over the thresholds' range: ToOn is the night-to-day
    // switch (the filter goes in), ToOff the day-to-night one. Both share the switch delay.
    span(IRCUT_ADJ "[ToOn]/BoundaryOffset", IRCUT_ADJ "/BoundaryOffset", 146, -1, 1),
    seconds(IRCUT_ADJ "[ToOn]/ResponseTime", IRCUT_ADJ "/ResponseTimeRange", 147),
    span(IRCUT_ADJ "[ToOff]/BoundaryOffset", IRCUT_ADJ "/BoundaryOffset", 145, -1, 1),
    seconds(IRCUT_ADJ "[ToOff]/ResponseTime", IRCUT_ADJ "/ResponseTimeRange", 147),
    // Defogging and noise reduction levels are 0 (none) to 1 (strongest).
    choice(EXT3 "Defogging/Mode", EXT3 "DefoggingOptions/Mode", 2400, kOffOn),
    span(EXT3 "Defogging/Level", EXT3 "DefoggingOptions/Level", 2401, 0, 1),
    // One level for both temporal strengths, automatic and manual; read from the automatic one.
    span(EXT3 "NoiseReduction/Level", EXT3 "NoiseReductionOptions/Level", 2312, 0, 1, 2313),
};

#undef IRCUT_ADJ
#undef EXT3

// The quantity a style value's name gives: "1/25" -> 0.04, "0.5m" -> 0.5, "6m" -> 6.
bool nameQuantity(const std::string& name, double& quantity) {
    const char* begin = name.c_str();
    char* end = nullptr;
    const double first = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(first)) return false;
    if (*end == '/') {
        const char* denominatorText = end + 1;
        const double denominator = std::strtod(denominatorText, &end);
        if (end == denominatorText || !(denominator > 0)) return false;
        quantity = first / denominator;
    } else {
        quantity = first;
    }
    return std::string_view(end) == "" || std::string_view(end) == "m" ||
           std::string_view(end) == "s";
}

// Whether the choice is its token's first row, the value the token writes.
bool writes(const Field& field, const Choice& choice) {
    for (const Choice& c : field.choices) {
        if (std::string_view(c.token) == choice.token) return &c == &choice;
    }
    return false;
}

std::string durationText(double seconds) {
    return "PT" + numberText(seconds) + "S";
}

}  // namespace

std::span<const Field> fields() {
    return kFields;
}

bool parseNumber(const std::string& text, double& number) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    const std::string word = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), number);
    return ec == std::errc() && ptr == word.data() + word.size() && std::isfinite(number);
}

std::string numberText(double number) {
    if (number == 0) return "0";  // also -0
    // The shortest digits that read back as the same number, without an exponent (xs:float
    // allows one, but clients show these texts to people).
    char text[400];
    auto [end, ec] = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : "0";
}

bool parseDuration(const std::string& text, double& seconds) {
    size_t at = 0;
    if (text.empty() || text[at++] != 'P') return false;
    bool inTime = false, any = false;
    seconds = 0;
    while (at < text.size()) {
        if (text[at] == 'T' && !inTime) {
            inTime = true;
            ++at;
            continue;
        }
        const char* begin = text.c_str() + at;
        char* end = nullptr;
        const double amount = std::strtod(begin, &end);
        if (end == begin || *end == '\0' || !(amount >= 0) || !std::isfinite(amount)) return false;
        const char unit = *end;
        at = static_cast<size_t>(end - text.c_str()) + 1;
        if (!inTime && unit == 'D') {
            seconds += amount * 86400;
        } else if (inTime && unit == 'H') {
            seconds += amount * 3600;
        } else if (inTime && unit == 'M') {
            seconds += amount * 60;
        } else if (inTime && unit == 'S') {
            seconds += amount;
        } else {
            return false;
        }
        any = true;
    }
    return any && std::isfinite(seconds);
}

ImagingMap::ImagingMap(const std::string& styleDocument)
    : m_style(uistyle::Style::of(styleDocument)) {}

const Limits* ImagingMap::limits(u32 key) const {
    return m_style->limits(key);
}

bool ImagingMap::bounds(const Field& field, s32& lowest, s32& highest) const {
    const Limits* l = limits(field.key);
    if (l == nullptr) return false;
    if (!l->values.empty()) {
        const auto [lo, hi] =
            std::minmax_element(l->values.begin(), l->values.end(),
                                [](const auto& a, const auto& b) { return a.first < b.first; });
        lowest = lo->first;
        highest = hi->first;
        return true;
    }
    lowest = l->lowest;
    highest = l->highest;
    return l->ranged;
}

bool ImagingMap::quantities(const Field& field, std::vector<std::pair<s32, double>>& out) const {
    out.clear();
    const Limits* l = limits(field.key);
    if (l == nullptr || l->values.empty()) return false;
    for (const auto& [value, name] : l->values) {
        double quantity = 0;
        if (!nameQuantity(name, quantity)) return false;
        out.emplace_back(value, quantity * field.factor);
    }
    return true;
}

bool ImagingMap::present(const Field& field) const {
    const Limits* l = limits(field.key);
    if (l == nullptr) return false;
    s32 lowest = 0, highest = 0;
    std::vector<std::pair<s32, double>> listed;
    switch (field.unit) {
        case Unit::number:
        case Unit::seconds:
            return bounds(field, lowest, highest);
        case Unit::span:
            return bounds(field, lowest, highest) && lowest < highest;
        case Unit::listed:
            return quantities(field, listed);
        case Unit::choice:
            return std::any_of(field.choices.begin(), field.choices.end(), [&](const Choice& c) {
                return writes(field, c) && l->allows(c.value);
            });
    }
    return false;
}

bool ImagingMap::toText(const Field& field, s32 value, std::string& text) const {
    if (!present(field)) return false;
    s32 lowest = 0, highest = 0;
    std::vector<std::pair<s32, double>> listed;
    switch (field.unit) {
        case Unit::number:
            text = std::to_string(value);
            return true;
        case Unit::seconds:
            text = durationText(value);
            return true;
        case Unit::span: {
            bounds(field, lowest, highest);
            const double at =
                (static_cast<double>(value) - lowest) / (static_cast<double>(highest) - lowest);
            text = numberText(field.low + std::clamp(at, 0.0, 1.0) * (field.high - field.low));
            return true;
        }
        case Unit::listed:
            quantities(field, listed);
            for (const auto& [v, quantity] : listed) {
                if (v == value) {
                    text = numberText(quantity);
                    return true;
                }
            }
            return false;
        case Unit::choice:
            for (const Choice& c : field.choices) {
                if (c.value == value) {
                    text = c.token;
                    return true;
                }
            }
            return false;
    }
    return false;
}

bool ImagingMap::toValue(const Field& field, const std::string& text, s32& value,
                         std::string& why) const {
    if (!present(field)) {
        why = std::string(field.setting) + " is not offered by this camera";
        return false;
    }
    const Reading reading{field, text, why};
    switch (field.unit) {
        case Unit::choice:
            return choiceValue(reading, value);
        case Unit::number:
        case Unit::seconds:
            return numberValue(reading, value);
        case Unit::span:
            return spanValue(reading, value);
        case Unit::listed:
            return listedValue(reading, value);
    }
    return false;
}

bool ImagingMap::Reading::refuse(const std::string& problem) const {
    why = std::string(field.setting) + " " + text + " " + problem;
    return false;
}

bool ImagingMap::choiceValue(const Reading& r, s32& value) const {
    for (const Choice& c : r.field.choices) {
        if (r.text == c.token && writes(r.field, c) && limits(r.field.key)->allows(c.value)) {
            value = c.value;
            return true;
        }
    }
    return r.refuse("is not one of the modes offered");
}

bool ImagingMap::numberValue(const Reading& r, s32& value) const {
    const bool plain = r.field.unit == Unit::number;
    double number = 0;
    if (!(plain ? parseNumber(r.text, number) : parseDuration(r.text, number))) {
        return r.refuse(plain ? "is not a number" : "is not a duration");
    }
    s32 lowest = 0, highest = 0;
    bounds(r.field, lowest, highest);
    if (number < lowest || number > highest) {
        return r.refuse("is outside " +
                        (plain ? std::to_string(lowest) + " to " + std::to_string(highest)
                               : durationText(lowest) + " to " + durationText(highest)));
    }
    const s32 rounded = static_cast<s32>(std::lround(number));
    if (!limits(r.field.key)->allows(rounded)) return r.refuse("is not one of the values offered");
    value = rounded;
    return true;
}

bool ImagingMap::spanValue(const Reading& r, s32& value) const {
    double number = 0;
    if (!parseNumber(r.text, number)) return r.refuse("is not a number");
    const Field& f = r.field;
    if (number < f.low || number > f.high) {
        return r.refuse("is outside " + numberText(f.low) + " to " + numberText(f.high));
    }
    s32 lowest = 0, highest = 0;
    bounds(f, lowest, highest);
    const double at = (number - f.low) / (f.high - f.low);
    value = static_cast<s32>(std::lround(lowest + at * (static_cast<double>(highest) - lowest)));
    return true;
}

bool ImagingMap::listedValue(const Reading& r, s32& value) const {
    double number = 0;
    if (!parseNumber(r.text, number)) return r.refuse("is not a number");
    std::vector<std::pair<s32, double>> listed;
    quantities(r.field, listed);
    const auto [lo, hi] =
        std::minmax_element(listed.begin(), listed.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; });
    // A text rounded in writing still names the value it was read from.
    const double slack = 1e-6 * std::max(std::fabs(lo->second), std::fabs(hi->second));
    if (number < lo->second - slack || number > hi->second + slack) {
        return r.refuse("is outside " + numberText(lo->second) + " to " + numberText(hi->second));
    }
    // The nearest value the style offers.
    const auto nearest =
        std::min_element(listed.begin(), listed.end(), [number](const auto& a, const auto& b) {
            return std::fabs(a.second - number) < std::fabs(b.second - number);
        });
    value = nearest->first;
    return true;
}

std::vector<Entry> ImagingMap::options() const {
    std::vector<Entry> entries;
    std::set<std::string> written;
    const auto add = [&](const std::string& path, const std::string& text) {
        if (written.insert(path + "\n" + text).second) entries.push_back({path, text});
    };
    for (const Field& field : kFields) {
        if (!present(field)) continue;
        const std::string path = field.option;
        // A list element of the settings names its kind among the options.
        const std::string setting = field.setting;
        const size_t open = setting.find('[');
        if (open != std::string::npos) {
            const std::string parent = setting.substr(0, open);
            const std::string kind = setting.substr(open + 1, setting.find(']') - open - 1);
            add(parent + "/BoundaryType", kind);
        }
        s32 lowest = 0, highest = 0;
        std::vector<std::pair<s32, double>> listed;
        switch (field.unit) {
            case Unit::choice:
                for (const Choice& c : field.choices) {
                    if (writes(field, c) && limits(field.key)->allows(c.value)) add(path, c.token);
                }
                break;
            case Unit::number:
                bounds(field, lowest, highest);
                add(path + "/Min", std::to_string(lowest));
                add(path + "/Max", std::to_string(highest));
                break;
            case Unit::seconds:
                bounds(field, lowest, highest);
                add(path + "/Min", durationText(lowest));
                add(path + "/Max", durationText(highest));
                break;
            case Unit::span:
                // The standard's options only say that the level can be set.
                add(path, "true");
                break;
            case Unit::listed: {
                quantities(field, listed);
                const auto [lo, hi] = std::minmax_element(
                    listed.begin(), listed.end(),
                    [](const auto& a, const auto& b) { return a.second < b.second; });
                add(path + "/Min", numberText(lo->second));
                add(path + "/Max", numberText(hi->second));
                break;
            }
        }
    }
    return entries;
}

}  // namespace onvif
