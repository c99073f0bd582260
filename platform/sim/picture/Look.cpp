// One frame's look: the light of the hour and of the lamps, the exposure, white balance, and
// the tone curve from linear light to display levels.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Pipeline.h"

namespace picture {

namespace {

using Rgb = std::array<double, 3>;

double hours(const Moment& m) {
    return m.hour + m.minute / 60.0;
}

// How high the sun stands: 1 at noon, 0 at 06:00 and 18:00, negative at night.
double sunHeight(double h) {
    return std::sin(std::numbers::pi * (h - 6.0) / 12.0);
}

bool nightHours(double h) {
    return h < 6.0 || h >= 18.0;
}

// An illuminant of this colour temperature, relative to daylight at 5500 K.
Rgb illuminant(double kelvin) {
    return {std::pow(5500.0 / kelvin, 0.9), 1.0, std::pow(kelvin / 5500.0, 1.1)};
}

// The light of the hour: daylight with dusk, then the street's sodium lamps.
struct Daylight {
    double level;
    double kelvin;
};
Daylight daylight(double h) {
    const double sun = sunHeight(h);
    const double rise = std::clamp((sun + 0.1) / 0.4, 0.0, 1.0);
    const double level = 0.002 + 0.998 * rise * rise;
    const double kelvin = sun < 0 ? 2200.0 : 3000.0 + 2500.0 * std::clamp(sun / 0.5, 0.0, 1.0);
    return {level, kelvin};
}

// Whether the IR-cut filter is out (night mode).
bool nightMode(const Controls& c, double h, double light) {
    switch (c.dayNightMode) {
        case 1:
            return false;
        case 2:
            return true;
        case 3:
            return nightHours(h);
        default:
            return c.dayNightState >= 0 ? c.dayNightState == 1 : light < 0.05;
    }
}

bool whiteLightOn(const Controls& c, double h, double light) {
    if (!c.whiteOn) return false;
    if (c.whiteMode == 1) return true;
    return c.whiteMode == 2 ? nightHours(h) : light < 0.1;
}

// The white balance gains for an illuminant.
Rgb balance(const Controls& c, const Rgb& scene) {
    auto against = [](const Rgb& light) { return Rgb{1.0 / light[0], 1.0, 1.0 / light[2]}; };
    switch (c.wbMode) {
        case 1:
            return {std::pow(2.0, (c.redGain - 0.5) * 2), 1.0,
                    std::pow(2.0, (c.blueGain - 0.5) * 2)};
        case 2:
            return against(illuminant(3200));
        case 3:
            return against(illuminant(5500));
        case 4:
            return against(illuminant(2200));
        default:
            return against(scene);
    }
}

double luma(const Rgb& c) {
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

struct Exposure {
    double value;  // light times exposure that renders as linear level 1
    double shutter;
    double gain;
};

// Auto exposure brings the metered light to 1 within the shutter and gain limits; the manual
// parts stay as set.
Exposure expose(const Controls& c, double metered) {
    const double fullAperture = std::pow(1.4 / c.irisFNumber, 2);
    const bool irisSet = c.irisManual || c.exposureMode == 3;
    const double aperture =
        fullAperture * (irisSet ? 0.02 + 0.98 * c.irisPosition * c.irisPosition : 1.0);
    const double maxGain = std::pow(2.0, 6 * c.maxGain);
    const double need = 1.0 / std::max(metered * aperture, 1e-6);
    double shutter = 0;  // relative to 1/50 s
    double gain = 1;
    switch (c.exposureMode) {
        case 1:
            shutter = c.fixShutter * 50;
            gain = std::pow(2.0, 6 * c.fixGain);
            break;
        case 2:
            shutter = c.fixShutter * 50;
            gain = std::clamp(need / shutter, 1.0, maxGain);
            break;
        default:
            shutter = std::clamp(need, 50.0 / 5000, c.maxShutter * 50);
            gain = std::clamp(need / shutter, 1.0, maxGain);
            break;
    }
    return {aperture * shutter * gain, shutter / 50, gain};
}

double noiseReduction(bool on, bool manual, double automatic, double set) {
    return on ? (manual ? set : automatic) : 0.0;
}

// Linear light to display level: highlight compensation, WDR, gamma, contrast.
std::vector<std::uint8_t> toneTable(const Controls& c) {
    const double hlc = c.hlcOn ? c.hlcStrength : 0.0;
    const double knee = 0.85 - 0.35 * hlc;
    const double wdr = c.wdrMode == 0 ? 0.0 : c.wdrStrength * (c.wdrMode == 2 ? 1.0 : 0.6);
    const double wdrScale = 1.0 + 7.0 * wdr;
    const double wdrPower = 1.0 - 0.5 * wdr;
    const double contrast = std::pow(2.0, (c.contrast - 0.5) * 2.8);
    std::vector<std::uint8_t> table(kToneEntries);
    for (int i = 0; i < kToneEntries; ++i) {
        double x = static_cast<double>(i) / kToneSteps;
        if (wdr > 0) x = std::pow(x / wdrScale, wdrPower);
        if (hlc > 0 && x > knee) {
            x = knee + (x - knee) / (1.0 + (x - knee) * (2.0 + 18.0 * hlc) / (1.0 - knee));
        }
        double y = std::pow(std::clamp(x, 0.0, 1.0), c.gamma);
        y = std::clamp(0.5 + (y - 0.5) * contrast, 0.0, 1.0);
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(y * 255));
    }
    return table;
}

}  // namespace

Look lookFor(const Controls& c, const Moment& moment) {
    const double h = hours(moment);
    const Daylight day = daylight(h);
    const bool night = nightMode(c, h, day.level);
    const bool white = whiteLightOn(c, h, day.level);
    const Rgb sky = illuminant(day.kelvin);
    const Rgb warm = illuminant(4000);
    constexpr std::array<double, 3> kFalloff{1.0, 0.5, 0.25};  // lamps on near, medium, far

    std::array<Rgb, kBands> light{};
    for (int band = 0; band < kBands; ++band) {
        Rgb& l = light[static_cast<std::size_t>(band)];
        for (int ch = 0; ch < 3; ++ch) l[ch] = day.level * sky[ch];
        if (band == kOutside) continue;
        const auto b = static_cast<std::size_t>(band);
        if (white) {
            for (int ch = 0; ch < 3; ++ch) l[ch] += 0.4 * c.white[b] * kFalloff[b] * warm[ch];
        }
        if (night && c.irOn) {
            const double ir = c.irManual ? c.irManualStrength[b] : c.irAuto[b];
            for (double& v : l) v += 0.3 * ir * kFalloff[b];
        }
    }
    // The meter reads the room (near, medium and far alike).
    const double metered = (luma(light[kNear]) + luma(light[kMedium]) + luma(light[kFar])) / 3;
    const Exposure e = expose(c, metered);
    const double compensation = std::pow(2.0, (c.brightness - 0.5) * 4);
    const double blc = c.blcOn ? 1.0 + 3.0 * c.blcStrength : 1.0;
    // BLC raises the whole picture, its area most.
    auto blcGain = [&](int band) {
        static constexpr std::array<int, 5> kAreaBand{kMedium, kFar, kNear, -1, -1};
        const int area = kAreaBand[static_cast<std::size_t>(c.blcArea)];
        return area < 0 || area == band ? blc : std::sqrt(blc);
    };
    const Rgb wb = night ? Rgb{1, 1, 1} : balance(c, sky);

    Look look;
    look.monochrome = night;
    look.saturation = night ? 0.0 : c.saturation * 2;
    for (int band = 0; band < kBands; ++band) {
        const double scale = e.value * compensation * blcGain(band) * kToneSteps / kReflectanceOne;
        for (int ch = 0; ch < 3; ++ch) {
            look.gain[static_cast<std::size_t>(band)][static_cast<std::size_t>(ch)] =
                static_cast<float>(scale * light[static_cast<std::size_t>(band)][ch] * wb[ch]);
        }
    }
    const double nr2d = noiseReduction(c.nr2dOn, c.nr2dManual, c.nr2dAuto, c.nr2dManualStrength);
    const double nr3d = noiseReduction(c.nr3dOn, c.nr3dManual, c.nr3dAuto, c.nr3dManualStrength);
    look.noise = (1.0 + 1.5 * std::log2(e.gain)) * (1.0 - 0.6 * nr2d) * (1.0 - 0.6 * nr3d);
    look.shutter = e.shutter;
    look.tone = toneTable(c);
    return look;
}

std::array<std::uint8_t, 3> paletteColour(int palette, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto rgb = [](double r, double g, double b) {
        auto v = [](double x) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255));
        };
        return std::array<std::uint8_t, 3>{v(r), v(g), v(b)};
    };
    switch (palette) {
        case 1:  // black hot
            return rgb(1 - t, 1 - t, 1 - t);
        case 2:  // iron: black, purple, orange, yellow, white
            return rgb(1.5 * t, std::pow(t, 2.0) * 1.2 - 0.1,
                       t < 0.4 ? t * 1.5 : 0.6 - (t - 0.4) + std::max(0.0, t - 0.85) * 6);
        case 3: {  // rainbow: blue through green to red
            const double hue = (1.0 - t) * 240.0 / 60.0;
            const double x = 1 - std::abs(std::fmod(hue, 2.0) - 1);
            if (hue < 1) return rgb(1, x, 0);
            if (hue < 2) return rgb(x, 1, 0);
            if (hue < 3) return rgb(0, 1, x);
            return rgb(0, x, 1);
        }
        case 4:  // lava: dark blue, red, yellow
            return rgb(t * 2 - 0.2, (t - 0.5) * 2, 0.4 - t * 0.8 + std::max(0.0, t - 0.9) * 8);
        default:  // white hot
            return rgb(t, t, t);
    }
}

HeatLook heatLookFor(const Controls& c) {
    // Level and span: brightness moves the level, contrast narrows the span.
    const double centre = 40.0 + (0.5 - c.brightness) * 40.0;
    const double span = 80.0 / std::pow(2.0, (c.contrast - 0.5) * 2);
    HeatLook look;
    look.colours.resize(65536 >> 4);
    for (std::size_t i = 0; i < look.colours.size(); ++i) {
        const double celsius = static_cast<double>(i << 4) / kKelvinStep + kThermalZero;
        look.colours[i] = paletteColour(c.palette, (celsius - centre) / span + 0.5);
    }
    const double nr2d = noiseReduction(c.nr2dOn, c.nr2dManual, c.nr2dAuto, c.nr2dManualStrength);
    const double nr3d = noiseReduction(c.nr3dOn, c.nr3dManual, c.nr3dAuto, c.nr3dManualStrength);
    // About 0.1 degree of sensor noise, in plane steps.
    look.noise = 0.12 * kKelvinStep * (1.0 - 0.6 * nr2d) * (1.0 - 0.6 * nr3d);
    return look;
}

}  // namespace picture
