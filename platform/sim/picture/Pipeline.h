// The stages of a frame, inside the picture library: the scene, the optics (what the lens and
// the sensor's geometry make of it, kept between frames), the look of one frame (light,
// exposure, tone) and the shading of its pixels.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Controls.h"

namespace picture {

// Depth bands of the visible scene: the lamps light the near ones most; the window shows the
// outside, lit by daylight only.
enum Band : std::uint8_t { kNear = 0, kMedium = 1, kFar = 2, kOutside = 3, kBands = 4 };

// One point of the scene: reflectance (visible; above 1 for the window) or temperature in
// degrees Celsius (thermal, in r).
struct Texel {
    float r, g, b;
    Band band;
};
Texel sampleVisible(double x, double y);
Texel sampleHeat(double x, double y);
// The moving object's centre (scene x) at a time in seconds; it travels left and right.
double objectCentre(double seconds);
constexpr double kAspect = 16.0 / 9.0;  // the scene's width over its height
constexpr float kObjectColour[3] = {0.55F, 0.08F, 0.06F};
constexpr float kPersonTemperature = 35.0F;

// The mapping from frame fractions to scene coordinates, and back.
struct Geometry {
    double zoom = 1;
    int mirror = 0;
    double dx = 0, dy = 0;  // scene shift (capture offset)
    void toScene(double nx, double ny, double& sx, double& sy) const;
    void toFrame(double sx, double sy, double& nx, double& ny) const;
    bool operator==(const Geometry&) const = default;
};

// What the kept planes depend on.
struct Optics {
    Scene scene = Scene::visible;
    Size size;
    Geometry geometry;
    double blurRadius = 0;  // focus, pixels
    double sharpen = 0;     // unsharp amount; negative softens
    double haze = 1;        // 0 clear .. 1 the scene's full haze
    bool operator==(const Optics& o) const {
        return scene == o.scene && size.width == o.size.width && size.height == o.size.height &&
               geometry == o.geometry && blurRadius == o.blurRadius && sharpen == o.sharpen &&
               haze == o.haze;
    }
};
Optics opticsFor(Scene scene, const Controls& c, Size size);

// The scene through the lens at the frame's size plus a margin for the mount's jitter:
// value planes of `channels` (3 visible reflectance, 1 temperature) in fixed point, and the
// bands.
constexpr float kReflectanceOne = 4096.0F;  // reflectance 1 in the visible planes
constexpr float kKelvinStep = 200.0F;       // thermal plane steps per degree
constexpr float kThermalZero = -40.0F;      // the thermal plane's 0
struct Planes {
    Optics optics;
    int margin = 0;
    int width = 0, height = 0;  // with the margin
    int channels = 3;
    std::vector<std::uint16_t> values;
    std::vector<std::uint8_t> bands;
};
void buildPlanes(const Optics& optics, Planes& planes);

// One frame's look of the visible scene.
constexpr int kToneSteps = 1024;              // table entries per unit of linear light
constexpr int kToneEntries = 8 * kToneSteps;  // linear light 0..8
struct Look {
    std::array<std::array<float, 3>, kBands> gain;  // plane value to tone index, per band
    bool monochrome = false;
    double saturation = 1;           // 0 grey .. 2
    double noise = 1;                // noise std in 8-bit levels
    double shutter = 0.02;           // seconds: the object's motion blur
    std::vector<std::uint8_t> tone;  // kToneEntries entries: linear light to display level
};
Look lookFor(const Controls& c, const Moment& moment);

// One frame's mapping of the thermal plane to colour.
struct HeatLook {
    std::vector<std::array<std::uint8_t, 3>> colours;  // by plane value >> 4
    double noise = 1;
};
HeatLook heatLookFor(const Controls& c);
// The palette's colour at 0..1 of its scale.
std::array<std::uint8_t, 3> paletteColour(int palette, double t);

// Deterministic noise: a table of kNoisePeriod values of std 32, read from a place chosen by
// the frame number (a multiple of 3, so a pixel's three bytes start together).
constexpr std::size_t kNoisePeriod = std::size_t{3} << 18;
const std::vector<std::int8_t>& noiseTable();
std::size_t noiseStart(std::uint64_t frame);

}  // namespace picture
