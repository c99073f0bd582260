// The synthetic scenes: a room with a colour chart, a grey ramp, fine text, a resolution star,
// a bright window, a flat patch and a dark corner; and its heat picture for the thermal
// channel. Both are functions of scene coordinates (0..1 across and down), so any size and
// any zoom sample the same scene.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "Pipeline.h"

namespace picture {

namespace {

bool inside(const Rect& r, double x, double y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

double srgbToLinear(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The 24 patches of the usual colour checker as sRGB values, row by row.
constexpr std::array<std::array<int, 3>, 24> kChartSrgb{{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177},
    {103, 189, 170}, {214, 126, 44},  {80, 91, 166},  {193, 90, 99},   {94, 60, 108},
    {157, 188, 64},  {224, 163, 46},  {56, 61, 150},  {70, 148, 73},   {175, 54, 60},
    {231, 199, 31},  {187, 86, 149},  {8, 133, 161},  {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},   {52, 52, 52},
}};

// A stable pseudo-random word per integer cell.
std::uint32_t hash(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1U ^ (b + 0x7F4A7C15U) * 0x85EBCA77U;
    h ^= h >> 15;
    h *= 0x2C1B3C6DU;
    h ^= h >> 12;
    return h;
}

Band bandAt(double y) {
    if (y >= 0.70) return kNear;
    return y >= 0.42 ? kMedium : kFar;
}

Texel grey(double v, Band band) {
    const auto f = static_cast<float>(v);
    return {f, f, f, band};
}

// Three lines of glyph-like marks (3 x 5 cells each), smaller line by line.
bool textInk(double x, double y) {
    const Rect& r = layout::kText;
    constexpr std::array<double, 3> kHeights{0.040, 0.028, 0.018};
    double top = r.y0 + 0.006;
    for (std::size_t line = 0; line < kHeights.size(); ++line) {
        const double h = kHeights[line];
        if (y >= top && y < top + h) {
            const double cellH = h / 5.0;
            const double cellW = cellH / kAspect;  // square cells on a 16:9 frame
            const double glyphW = cellW * 4.0;     // three cells and a gap
            const auto glyph = static_cast<std::uint32_t>((x - r.x0) / glyphW);
            const double gx = (x - r.x0) - glyph * glyphW;
            const auto column = static_cast<std::uint32_t>(gx / cellW);
            const auto row = static_cast<std::uint32_t>((y - top) / cellH);
            if (column >= 3 || glyph % 7 == 6) return false;  // gaps between letters and words
            return ((hash(glyph, static_cast<std::uint32_t>(line)) >> (row * 3 + column)) & 1U) !=
                   0;
        }
        top += h * 1.5;
    }
    return false;
}

Texel windowTexel(double x, double y) {
    const Rect& w = layout::kWindow;
    const double u = (x - w.x0) / (w.x1 - w.x0);
    const double v = (y - w.y0) / (w.y1 - w.y0);
    // The frame and the cross bars.
    if (u < 0.04 || u > 0.96 || v < 0.05 || v > 0.95 || std::abs(u - 0.5) < 0.02 ||
        std::abs(v - 0.5) < 0.025) {
        return grey(0.08, kFar);
    }
    // Clouds over a bright sky: 3.5 to 7 times the white of the room, with detail that only
    // a compressed tone curve keeps.
    const double cloud = 0.5 + 0.25 * std::sin(u * 23.0 + 3.0 * std::sin(v * 9.0)) +
                         0.25 * std::sin(v * 31.0 - u * 7.0);
    const double level = 3.5 + 3.5 * cloud;
    return {static_cast<float>(level * 0.92), static_cast<float>(level),
            static_cast<float>(level * 1.08), kOutside};
}

Texel starTexel(double x, double y, bool& hit) {
    const Rect& s = layout::kStar;
    const double cx = (s.x0 + s.x1) / 2;
    const double cy = (s.y0 + s.y1) / 2;
    const double radius = (s.y1 - s.y0) / 2;
    const double dx = (x - cx) * kAspect;
    const double dy = y - cy;
    hit = dx * dx + dy * dy < radius * radius;
    const double angle = std::atan2(dy, dx);
    return grey(std::sin(angle * 18.0) > 0 ? 0.85 : 0.03, kMedium);
}

}  // namespace

Rect layout::chartPatch(int index) {
    const Rect& c = kChart;
    const double w = (c.x1 - c.x0) / kChartColumns;
    const double h = (c.y1 - c.y0) / kChartRows;
    const int column = index % kChartColumns;
    const int row = index / kChartColumns;
    // The patch without its black border.
    return {c.x0 + (column + 0.12) * w, c.y0 + (row + 0.12) * h, c.x0 + (column + 0.88) * w,
            c.y0 + (row + 0.88) * h};
}

Texel sampleVisible(double x, double y) {
    if (inside(layout::kWindow, x, y)) return windowTexel(x, y);
    if (inside(layout::kChart, x, y)) {
        const Rect& c = layout::kChart;
        const auto column = static_cast<int>((x - c.x0) / (c.x1 - c.x0) * layout::kChartColumns);
        const auto row = static_cast<int>((y - c.y0) / (c.y1 - c.y0) * layout::kChartRows);
        const int index = row * layout::kChartColumns + column;
        if (!inside(layout::chartPatch(index), x, y)) return grey(0.03, kFar);
        const auto& s = kChartSrgb[static_cast<std::size_t>(index)];
        return {static_cast<float>(srgbToLinear(s[0])), static_cast<float>(srgbToLinear(s[1])),
                static_cast<float>(srgbToLinear(s[2])), kFar};
    }
    if (inside(layout::kGreyRamp, x, y)) {
        const Rect& r = layout::kGreyRamp;
        const double t = (x - r.x0) / (r.x1 - r.x0);
        return grey(0.9 * std::pow(t, 2.2), kFar);
    }
    if (inside(layout::kText, x, y)) return grey(textInk(x, y) ? 0.04 : 0.80, kMedium);
    if (inside(layout::kStar, x, y)) {
        bool hit = false;
        const Texel t = starTexel(x, y, hit);
        if (hit) return t;
    }
    if (inside(layout::kFlat, x, y)) return grey(0.18, kNear);
    if (inside(layout::kDark, x, y)) {
        // A faint check, seen only with light on it.
        const bool check = (static_cast<int>(x * 120) + static_cast<int>(y * 68)) % 2 == 0;
        return grey(check ? 0.020 : 0.035, kNear);
    }
    // Walls and floor, with a skirting line.
    const Band band = bandAt(y);
    if (std::abs(y - 0.70) < 0.006) return grey(0.06, band);
    if (band == kNear) return {0.20F, 0.17F, 0.13F, band};
    return {0.42F, 0.40F, 0.36F, band};
}

double objectCentre(double seconds) {
    constexpr double kPeriod = 16.0;  // seconds there and back
    const double phase = std::fmod(seconds, kPeriod) / kPeriod;
    const double triangle = phase < 0.5 ? phase * 2 : 2 - phase * 2;
    return 0.10 + 0.80 * triangle;
}

Texel sampleHeat(double x, double y) {
    auto heat = [](double t) { return Texel{static_cast<float>(t), 0, 0, kMedium}; };
    if (inside(layout::kHot, x, y)) {
        const Rect& h = layout::kHot;
        const double u = (x - h.x0) / (h.x1 - h.x0);
        const bool fin = static_cast<int>(u * 12) % 2 == 0;
        return heat(fin ? 85.0 : 62.0);
    }
    if (inside(layout::kCold, x, y)) {
        const Rect& c = layout::kCold;
        const double u = (x - c.x0) / (c.x1 - c.x0);
        const double v = (y - c.y0) / (c.y1 - c.y0);
        const bool bar = std::abs(u - 0.5) < 0.03 || std::abs(v - 0.5) < 0.04;
        return heat(bar ? 12.0 : 2.0);
    }
    if (inside(layout::kStar, x, y)) {
        // A radiator whose fins get finer to the right: the detail the lens resolves.
        const Rect& s = layout::kStar;
        const double u = (x - s.x0) / (s.x1 - s.x0);
        return heat(std::sin(u * u * 90.0) > 0 ? 42.0 : 26.0);
    }
    if (inside(layout::kFlat, x, y)) return heat(24.0);
    // A warm floor, cooler walls, a pipe.
    if (std::abs(y - 0.45) < 0.01) return heat(55.0);
    return heat(y >= 0.70 ? 22.0 + 4.0 * (y - 0.70) : 17.0 + 3.0 * y);
}

std::size_t noiseStart(std::uint64_t frame) {
    const std::uint32_t h =
        hash(static_cast<std::uint32_t>(frame), static_cast<std::uint32_t>(frame >> 32));
    return (h % (kNoisePeriod / 3)) * 3;
}

const std::vector<std::int8_t>& noiseTable() {
    static const std::vector<std::int8_t> table = [] {
        std::vector<std::int8_t> t(kNoisePeriod);
        for (std::size_t i = 0; i < t.size(); ++i) {
            // The sum of four uniform values: close to normal, std 32.
            const std::uint32_t h = hash(static_cast<std::uint32_t>(i), 0x5EED);
            const int sum = static_cast<int>(h & 0xFF) + static_cast<int>((h >> 8) & 0xFF) +
                            static_cast<int>((h >> 16) & 0xFF) + static_cast<int>(h >> 24) - 510;
            t[i] = static_cast<std::int8_t>(std::clamp(sum * 32 / 148, -127, 127));
        }
        return t;
    }();
    return table;
}

}  // namespace picture
