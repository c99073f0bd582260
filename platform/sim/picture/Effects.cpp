// The effect table: one row per key, the ISP command that carries it, and what its value does
// to the picture. Adding a key's effect is one row here (and a field of Controls when it
// needs one).
#include <algorithm>
#include <array>

#include "Controls.h"
#include "sim/PlatformSim.h"

namespace picture {

namespace {

// A slider's 0..100 as 0..1.
double level(s32 v) {
    // Clamping comes first, so an out-of-range value lands on the nearest end and every user of
    // the result can count on 0..1. Dividing by 100.0 rather than 100 keeps the fraction: 37 gives
    // 0.37, -5 gives 0, 250 gives 1.
    return std::clamp(v, 0, 100) / 100.0;
}

// The exposure times of the shutter lists, by index.
double shutterSeconds(s32 index) {
    // Divisors of one second, so index 3 is 1/25 s, the default of maxShutter, and index 5 is
    // 1/100 s. The auto branch of expose in Look.cpp clamps the time between 50.0 / 5000 and
    // maxShutter * 50. A divisor above 5000 here would put that upper bound below the lower one,
    // which std::clamp does not allow.
    static constexpr std::array<double, 12> kDivisors{3,   6,   12,  25,   50,   100,
                                                      150, 200, 500, 1000, 2000, 5000};
    // The index is clamped while still signed: a negative value cast to size_t first would become
    // a huge index. So -1 gives 1/3 s and 20 gives 1/5000 s. The bound 11 has to follow the length
    // of the list. The result is above zero for every index, which expose relies on when it
    // divides by the shutter.
    return 1.0 / kDivisors[static_cast<std::size_t>(std::clamp<s32>(index, 0, 11))];
}

// One row of the table. readIsp and controlsFrom both walk the rows and work by command alone;
// key, name and effect are only passed on by effectRows. The order of the rows is the order in
// which effectRows lists them.
struct Effect {
    // 0 in the day/night state row, which is tied to a command but has no key of its own.
    u32 key;
    // Key and command are separate number ranges that overlap, so one must not stand in for the
    // other. Key 170 (white light) sends command 168, while command 170 belongs to key 172 (white
    // near). Looking up the ISP by key would switch the lamps with the strength of the near light.
    u32 command;  // what the key's row of the key-command map sends to the ISP
    const char* name;
    // Text for people only: nothing here parses it, so it has to be changed by hand together with
    // apply.
    const char* effect;
    // Takes the value as the ISP holds it and does its own range handling. The clamps in the mode
    // rows matter further on: lookFor uses blcArea as an index into a list of five bands, so 0..4
    // must hold. The offset rows store their value as it comes. A row whose value has no effect on
    // the picture, such as iris speed, still needs a function, because controlsFrom calls it
    // without a null check.
    void (*apply)(Controls& c, s32 v);
};

// clang-format off
const std::array kEffects = {
    Effect{34, 34, "brightness", "exposure compensation, 2 stops either way of 50",
        [](Controls& c, s32 v) { c.brightness = level(v); }},
    Effect{2353, 2353, "contrast", "tone spread about mid-grey (x0.4 at 0 .. x2.7 at 100)",
        [](Controls& c, s32 v) { c.contrast = level(v); }},
    Effect{2337, 2337, "saturation", "chroma: 0 grey, 50 as the scene, 100 twice",
        [](Controls& c, s32 v) { c.saturation = level(v); }},
    Effect{2321, 2321, "sharpness", "below 50 softens, above 50 sharpens edges",
        [](Controls& c, s32 v) { c.sharpness = level(v); }},
    Effect{2528, 2528, "gamma", "display exponent 0.45, 0.50, 0.55, 0.60",
        [](Controls& c, s32 v) { c.gamma = 0.45 + 0.05 * std::clamp(v, 0, 3); }},
    Effect{16, 16, "exposure mode", "auto, manual (shutter 50, gain 66, iris), shutter or iris priority",
        [](Controls& c, s32 v) { c.exposureMode = std::clamp(v, 0, 3); }},
    Effect{49, 49, "max shutter", "longest time auto exposure may use (darker nights when short)",
        [](Controls& c, s32 v) { c.maxShutter = shutterSeconds(v); }},
    Effect{50, 50, "fixed shutter", "exposure time in manual and shutter priority; motion blur",
        [](Controls& c, s32 v) { c.fixShutter = shutterSeconds(v); }},
    Effect{65, 65, "max gain", "most gain auto exposure may use (noise)",
        [](Controls& c, s32 v) { c.maxGain = level(v); }},
    Effect{66, 66, "fixed gain", "gain in manual: brighter and noisier (0..36 dB)",
        [](Controls& c, s32 v) { c.fixGain = level(v); }},
    Effect{80, 80, "iris mode", "auto: open; manual: the iris position",
        [](Controls& c, s32 v) { c.irisManual = v == 1; }},
    Effect{81, 81, "iris speed", "how fast auto iris settles (the picture settles at once)",
        [](Controls&, s32) {}},
    Effect{82, 82, "iris position", "light through the lens in manual iris and iris priority",
        [](Controls& c, s32 v) { c.irisPosition = level(v); }},
    Effect{83, 85, "iris size", "widest aperture F1.4, F2.0, F2.8, F4.0",
        [](Controls& c, s32 v) {
            // expose turns the F-number into light as (1.4 / F) squared: F1.4 gives 1, F2.0 gives
            // 0.49, F2.8 gives 0.25 and F4.0 about 0.12. The first entry equals the default in
            // Controls, so value 0 and no value at all look the same.
            static constexpr std::array<double, 4> kF{1.4, 2.0, 2.8, 4.0};
            // Clamped before the cast, as in shutterSeconds: -1 gives F1.4 and 7 gives F4.0. The
            // bound 3 goes with the four entries above.
            c.irisFNumber = kF[static_cast<std::size_t>(std::clamp<s32>(v, 0, 3))];
        }},
    Effect{768, 768, "white balance", "auto, manual (770/771), indoor 3200 K, outdoor 5500 K, sodium",
        [](Controls& c, s32 v) { c.wbMode = std::clamp(v, 0, 4); }},
    Effect{770, 770, "red gain", "red in manual white balance, x0.5 .. x2",
        [](Controls& c, s32 v) { c.redGain = level(v); }},
    Effect{771, 771, "blue gain", "blue in manual white balance, x0.5 .. x2",
        [](Controls& c, s32 v) { c.blueGain = level(v); }},
    Effect{144, 144, "day/night", "IR-cut filter: auto (the ISP's state 153, else the light), day, night (monochrome), timed 06-18",
        [](Controls& c, s32 v) { c.dayNightMode = std::clamp(v, 0, 3); }},
    Effect{0, IA_CMD_UI_DN_STATE, "day/night state", "what auto day/night follows: 0 day, 1 night",
        [](Controls& c, s32 v) { c.dayNightState = v != 0 ? 1 : 0; }},
    Effect{160, 160, "IR light", "infrared lamps, seen at night only",
        [](Controls& c, s32 v) { c.irOn = v != 0; }},
    Effect{161, 161, "IR mode", "auto or manual strengths",
        [](Controls& c, s32 v) { c.irManual = v == 1; }},
    Effect{162, 162, "IR auto near", "IR on the foreground", [](Controls& c, s32 v) { c.irAuto[0] = level(v); }},
    Effect{163, 163, "IR manual near", "IR on the foreground", [](Controls& c, s32 v) { c.irManualStrength[0] = level(v); }},
    Effect{164, 164, "IR auto medium", "IR on the middle ground", [](Controls& c, s32 v) { c.irAuto[1] = level(v); }},
    Effect{165, 165, "IR manual medium", "IR on the middle ground", [](Controls& c, s32 v) { c.irManualStrength[1] = level(v); }},
    Effect{166, 166, "IR auto far", "IR on the background", [](Controls& c, s32 v) { c.irAuto[2] = level(v); }},
    Effect{167, 167, "IR manual far", "IR on the background", [](Controls& c, s32 v) { c.irManualStrength[2] = level(v); }},
    Effect{170, 168, "white light", "warm white lamps (auto: only in the dark)",
        [](Controls& c, s32 v) { c.whiteOn = v != 0; }},
    Effect{171, 169, "white light mode", "auto, manual (always), timed 18-06",
        [](Controls& c, s32 v) { c.whiteMode = std::clamp(v, 0, 2); }},
    Effect{172, 170, "white near", "white light on the foreground", [](Controls& c, s32 v) { c.white[0] = level(v); }},
    Effect{173, 171, "white medium", "white light on the middle ground", [](Controls& c, s32 v) { c.white[1] = level(v); }},
    Effect{174, 172, "white far", "white light on the background", [](Controls& c, s32 v) { c.white[2] = level(v); }},
    Effect{2304, 2304, "2D NR", "spatial noise reduction: less noise, a little softer",
        [](Controls& c, s32 v) { c.nr2dOn = v != 0; }},
    Effect{2305, 2305, "2D NR mode", "auto or manual strength", [](Controls& c, s32 v) { c.nr2dManual = v == 1; }},
    Effect{2306, 2306, "2D NR auto", "strength in auto", [](Controls& c, s32 v) { c.nr2dAuto = level(v); }},
    Effect{2307, 2307, "2D NR manual", "strength in manual", [](Controls& c, s32 v) { c.nr2dManualStrength = level(v); }},
    Effect{2308, 2308, "3D NR", "temporal noise reduction: less noise",
        [](Controls& c, s32 v) { c.nr3dOn = v != 0; }},
    Effect{2309, 2309, "3D NR mode", "auto or manual strength", [](Controls& c, s32 v) { c.nr3dManual = v == 1; }},
    Effect{2312, 2312, "3D NR auto", "strength in auto", [](Controls& c, s32 v) { c.nr3dAuto = level(v); }},
    Effect{2313, 2313, "3D NR manual", "strength in manual", [](Controls& c, s32 v) { c.nr3dManualStrength = level(v); }},
    Effect{2368, 2368, "WDR", "off, digital, wide: detail in the bright window, lifted shadows",
        [](Controls& c, s32 v) { c.wdrMode = std::clamp(v, 0, 2); }},
    Effect{2369, 2369, "WDR strength", "how far WDR compresses", [](Controls& c, s32 v) { c.wdrStrength = level(v); }},
    Effect{112, 112, "HLC", "highlight compensation: bright areas held below clipping",
        [](Controls& c, s32 v) { c.hlcOn = v != 0; }},
    Effect{113, 113, "HLC strength", "how far highlights are held down", [](Controls& c, s32 v) { c.hlcStrength = level(v); }},
    Effect{128, 128, "BLC", "backlight compensation: the foreground exposed up",
        [](Controls& c, s32 v) { c.blcOn = v != 0; }},
    Effect{129, 129, "BLC area", "centre, upper, lower, left, right: which part gains most",
        [](Controls& c, s32 v) { c.blcArea = std::clamp(v, 0, 4); }},
    Effect{130, 130, "BLC strength", "up to 2 stops", [](Controls& c, s32 v) { c.blcStrength = level(v); }},
    Effect{2400, 2400, "defog", "removes the haze over the middle and far ground",
        [](Controls& c, s32 v) { c.defogOn = v != 0; }},
    Effect{2401, 2401, "defog strength", "how much haze goes", [](Controls& c, s32 v) { c.defogStrength = level(v); }},
    Effect{2384, 2384, "mirror", "off, horizontal, vertical, both",
        [](Controls& c, s32 v) { c.mirror = std::clamp(v, 0, 3); }},
    Effect{1552, 1552, "focus position", "blur grows with the distance from the sharp position of the zoom",
        [](Controls& c, s32 v) { c.focus = std::clamp(v, 0, 65535); }},
    Effect{1568, 1568, "zoom position", "optical zoom x1 .. x4 about the centre",
        [](Controls& c, s32 v) { c.zoom = std::clamp(v, 0, 65535); }},
    Effect{1584, 1584, "digital zoom", "0 off, n: x(n+1) crop and scale, up to x8",
        [](Controls& c, s32 v) { c.digitalZoom = std::clamp(v, 0, 7); }},
    Effect{2432, 2432, "capture offset direction", "0 none, 1 horizontal, 2 vertical: which current position shifts the picture",
        [](Controls& c, s32 v) { c.offsetDirection = std::clamp(v, 0, 2); }},
    Effect{2433, 2433, "capture offset step", "pixels per position unit, in eighths (at 1280 wide)",
        [](Controls& c, s32 v) { c.offsetStep = std::clamp(v, 1, 16); }},
    Effect{2434, 2434, "offset H min", "lowest horizontal position", [](Controls& c, s32 v) { c.offsetH[0] = v; }},
    Effect{2435, 2435, "offset H max", "highest horizontal position", [](Controls& c, s32 v) { c.offsetH[1] = v; }},
    Effect{2436, 2436, "offset H current", "horizontal shift from 128", [](Controls& c, s32 v) { c.offsetH[2] = v; }},
    Effect{2437, 2437, "offset V min", "lowest vertical position", [](Controls& c, s32 v) { c.offsetV[0] = v; }},
    Effect{2438, 2438, "offset V max", "highest vertical position", [](Controls& c, s32 v) { c.offsetV[1] = v; }},
    Effect{2439, 2439, "offset V current", "vertical shift from 128", [](Controls& c, s32 v) { c.offsetV[2] = v; }},
    Effect{2416, 2416, "anti-shake", "removes the frame-to-frame jitter of the mount",
        [](Controls& c, s32 v) { c.antiShake = v != 0; }},
    Effect{2417, 2417, "anti-shake strength", "how much jitter goes", [](Controls& c, s32 v) { c.antiShakeStrength = level(v); }},
    Effect{2512, 2512, "freeze", "the stream repeats its last frame",
        [](Controls& c, s32 v) { c.freeze = v != 0; }},
    Effect{2497, 2464, "sensor frame rate", "25, 30, 50, 60 frames/s: how far the object moves per frame",
        [](Controls& c, s32 v) {
            // The value is an index, not a rate: 2 means 50 frames/s. Index 0 equals the default
            // of sensorFps.
            static constexpr std::array<double, 4> kFps{25, 30, 50, 60};
            // A rate sent by mistake instead of an index, such as 25, ends at the last entry, 60.
            c.sensorFps = kFps[static_cast<std::size_t>(std::clamp<s32>(v, 0, 3))];
        }},
    Effect{8201, 8201, "thermal palette", "white hot, black hot, iron, rainbow, lava",
        [](Controls& c, s32 v) { c.palette = std::clamp(v, 0, 4); }},
    Effect{8217, 8217, "temperature strip", "the palette's scale at the right edge",
        [](Controls& c, s32 v) { c.temperatureStrip = v != 0; }},
    Effect{8202, 8202, "detail enhancement", "thermal edge enhancement on or off",
        [](Controls& c, s32 v) { c.detailEnhancement = v != 0; }},
    Effect{8208, 8208, "detail enhancement level", "low, medium, high",
        [](Controls& c, s32 v) { c.detailLevel = std::clamp(v, 0, 2); }},
};
// clang-format on

}  // namespace

// False means that no value was stored for the command, which is different from a stored 0. In
// that case the caller's variable keeps what it had.
bool Settings::get(u32 command, s32& value) const {
    // find leaves the map as it is; operator[] would add a zero entry for a missing command and
    // could not be used in a const method.
    const auto found = m_values.find(command);
    if (found == m_values.end()) return false;
    value = found->second;
    return true;
}

// Collects what the ISP holds for the commands of the table on 0-based channel ch. A command
// without a row is not read, so its value cannot reach the picture. Working from this copy,
// controlsFrom needs no further access to the ISP.
Settings readIsp(int ch) {
    Settings settings;
    for (const Effect& row : kEffects) {
        s32 value = 0;
        // A command for which the ISP holds nothing is left out instead of being stored as 0.
        // Stored as 0, an unset brightness would turn into level 0, two stops darker, instead of
        // the default 0.5.
        if (platform_sim::getIspValue(ch, row.command, value)) settings.set(row.command, value);
    }
    return settings;
}

// Starts from the defaults of Controls and lets each row with a value overwrite its part, so empty
// settings give the plain defaults. With only command 34 set to 80, brightness becomes 0.8 and the
// rest stays; lookFor then multiplies the light by 2 to the power (0.8 - 0.5) * 4, about 2.3.
Controls controlsFrom(const Settings& settings) {
    Controls c;
    for (const Effect& row : kEffects) {
        s32 value = 0;
        // The test is on presence, not on the value, because 0 is a real setting: it turns
        // switches off and moves sliders to their lowest end.
        if (settings.get(row.command, value)) row.apply(c, value);
    }
    return c;
}

// Lists the table without its functions, in table order and without asking the ISP, so the result
// is the same whatever the channels hold. The day/night state row is included with its key 0, so a
// caller that looks rows up by key has to allow for it.
std::vector<EffectRow> effectRows() {
    std::vector<EffectRow> rows;
    rows.reserve(kEffects.size());
    // The fields are filled by position, so their order here has to match the declaration of
    // EffectRow.
    for (const Effect& row : kEffects) rows.push_back({row.key, row.command, row.name, row.effect});
    return rows;
}

}  // namespace picture
