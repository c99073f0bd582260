// The simulated camera's picture: a synthetic scene rendered through what the simulated ISP
// holds for a channel, and its JPEG. For sensorctl, the tests and the benchmarks; the
// controller library never links it.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "technic/QxTypes.h"

namespace picture {

struct Size {
    int width = 0;
    int height = 0;
};
constexpr Size kMinSize{16, 16};
constexpr Size kMaxSize{3840, 2160};
constexpr Size kDefaultSize{1280, 720};
// Whether a frame of this size can be made (kMinSize..kMaxSize in each dimension).
bool sizeAllowed(Size size);
// "WxH" into a size; false when the text is not of that form.
bool parseSize(const std::string& text, Size& size);

// A frame: 8-bit RGB, rows top to bottom, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// What the ISP holds, by ISP command; a command it holds nothing for takes its standard value.
class Settings {
  public:
    void set(u32 command, s32 value) { m_values[command] = value; }
    bool get(u32 command, s32& value) const;
    bool operator==(const Settings& other) const { return m_values == other.m_values; }

  private:
    std::unordered_map<u32, s32> m_values;
};

// Every command of the effect table that the simulated ISP holds on 0-based channel `ch`,
// through its thread-safe accessors (no lock of the controller).
Settings readIsp(int ch);

// The scene: the visible one, or the heat scene of the thermal channel (camera id 2).
enum class Scene { visible, thermal };

// When a frame is taken: the clock lights the scene, the frame number moves the object and
// seeds the noise, so a frame is reproducible from (settings, moment).
struct Moment {
    int hour = 12;
    int minute = 0;
    std::uint64_t frame = 0;
};
// The simulated clock's hour and minute, with this frame number.
Moment now(std::uint64_t frame);

// Renders frames; keeps the parts of the last frame that do not change from frame to frame
// (the scene through the lens) for the next one. One renderer per stream: not thread-safe.
class Renderer {
  public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    Image render(Scene scene, const Settings& settings, const Moment& moment, Size size);
    // The same into `image`, reusing its memory.
    void render(Scene scene, const Settings& settings, const Moment& moment, Size size,
                Image& image);

  private:
    struct Cache;
    Cache* m_cache;
};

// A stream of frames: numbers them, and while freeze is on repeats the last one.
class Camera {
  public:
    explicit Camera(Scene scene) : m_scene(scene) {}
    const Image& next(const Settings& settings, int hour, int minute, Size size);

  private:
    Scene m_scene;
    Renderer m_renderer;
    std::uint64_t m_frame = 0;
    Image m_last;
};

// Baseline JPEG (4:2:0) of the frame; empty when the encoder fails.
std::vector<std::uint8_t> encodeJpeg(const Image& image, int quality = 85);

// Where the parts of the visible scene lie, as fractions of the frame (zoom 1, no mirror, no
// offset): for the tests and for anyone who points at a region.
struct Rect {
    double x0, y0, x1, y1;
};
namespace layout {
constexpr int kChartColumns = 6;
constexpr int kChartRows = 4;
Rect chartPatch(int index);  // 0..23, row by row; 18..23 the neutral row, white to black
constexpr Rect kChart{0.04, 0.06, 0.46, 0.36};
constexpr Rect kGreyRamp{0.04, 0.40, 0.46, 0.46};
constexpr Rect kText{0.04, 0.52, 0.40, 0.66};
constexpr Rect kWindow{0.68, 0.06, 0.94, 0.40};
constexpr Rect kStar{0.50, 0.46, 0.70, 0.82};  // the square around the resolution star
constexpr Rect kFlat{0.06, 0.76, 0.30, 0.94};  // a flat mid-grey patch in the foreground
constexpr Rect kDark{0.80, 0.74, 0.98, 0.98};  // the dark corner in the foreground
constexpr double kObjectRow = 0.60;            // the moving object's centre row
constexpr double kObjectRadius = 0.045;        // in frame heights
// Thermal scene.
constexpr Rect kHot{0.62, 0.20, 0.82, 0.50};    // the engine block
constexpr Rect kCold{0.08, 0.10, 0.30, 0.40};   // the window at night
constexpr Rect kStrip{0.95, 0.10, 0.98, 0.90};  // the temperature strip, when shown
}  // namespace layout

// The effect table, for people: one row per key.
struct EffectRow {
    u32 key;
    u32 command;
    const char* name;
    const char* effect;
};
std::vector<EffectRow> effectRows();

}  // namespace picture
