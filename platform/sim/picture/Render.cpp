// A frame: the scene's planes shaded through the frame's look (kept while the settings and the
// clock's minute stay), read through the mount's jitter, the moving object shaded in with its
// motion blur, then the frame's noise.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Pipeline.h"
#include "technic/QxDeviceTime.h"

namespace picture {

namespace {

// Saturation above 1 can push a channel outside a byte, so values are held at 0 or 255 instead of
// wrapping.
std::uint8_t clampLevel(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// The visible planes' values of a row through the look, without noise.
void shadeVisible(const Look& look, const std::uint16_t* values, const std::uint8_t* bands,
                  int count, std::uint8_t* out) {
    // 8-bit fixed point: 256 is saturation 1, 512 is 2, and 0 leaves only the luma.
    const int saturation = static_cast<int>(std::lround(look.saturation * 256));
    const std::uint8_t* tone = look.tone.data();
    // The last index of the tone table. Capping each product here keeps bright light times a high
    // gain inside the table; the lower end relies on the gains not being negative.
    constexpr float kLast = kToneEntries - 1;
    for (int x = 0; x < count; ++x) {
        const auto i = static_cast<std::size_t>(x);
        const auto& g = look.gain[bands[i]];
        const std::uint16_t* v = values + i * 3;
        const float lr = std::min(static_cast<float>(v[0]) * g[0], kLast);
        const float lg = std::min(static_cast<float>(v[1]) * g[1], kLast);
        const float lb = std::min(static_cast<float>(v[2]) * g[2], kLast);
        std::uint8_t* o = out + i * 3;
        if (look.monochrome) {
            // Monochrome mixes the channels as linear light and goes through the tone table once.
            // The weights sum to 1, so the mix of three capped values stays within the table too.
            o[0] = o[1] = o[2] = tone[static_cast<int>(0.3F * lr + 0.59F * lg + 0.11F * lb)];
            continue;
        }
        const int r = tone[static_cast<int>(lr)];
        const int gr = tone[static_cast<int>(lg)];
        const int b = tone[static_cast<int>(lb)];
        // The weights add up to 256, so a grey pixel keeps its exact level and saturation leaves
        // it alone.
        const int luma = (77 * r + 150 * gr + 29 * b) >> 8;
        // Each channel moves away from the luma or towards it. With levels 200, 100, 100 the luma
        // is 130; at saturation 512 red becomes 130 + 140 = 270, held to 255, and green 130 - 60 =
        // 70.
        o[0] = clampLevel(luma + (((r - luma) * saturation) >> 8));
        o[1] = clampLevel(luma + (((gr - luma) * saturation) >> 8));
        o[2] = clampLevel(luma + (((b - luma) * saturation) >> 8));
    }
}

void shadeHeat(const HeatLook& look, const std::uint16_t* values, int count, std::uint8_t* out) {
    for (int x = 0; x < count; ++x) {
        // Sixteen plane steps share a colour, which is 0.08 degrees. The shift yields 0..4095, so
        // the table needs 4096 entries. 35 degrees is stored as 15000 and reads entry 937.
        const auto& colour = look.colours[static_cast<std::size_t>(values[x] >> 4)];
        std::copy(colour.begin(), colour.end(), out + static_cast<std::ptrdiff_t>(x) * 3);
    }
}

// The mount's jitter at a frame, in pixels; anti-shake takes its share away.
void jitter(const Controls& c, std::uint64_t frame, int width, int margin, int& jx, int& jy) {
    const double residual = c.antiShake ? 1.0 - c.antiShakeStrength : 1.0;
    // At width 1280 this is 5.12 pixels. The two sines reach at most 1.5 times that, about 8
    // pixels, against a margin of 14.
    const double amplitude = 0.004 * width * residual;
    // The jitter depends on the frame number alone, so a frame can be rendered again identically.
    // The remainder keeps the sine arguments small; the sequence starts over after 100000 frames.
    const auto f = static_cast<double>(frame % 100000);
    const double x = amplitude * (std::sin(f * 2.1) + 0.5 * std::sin(f * 5.3));
    const double y = amplitude * 0.6 * (std::cos(f * 1.7) + 0.5 * std::sin(f * 4.1));
    // render and drawMover add this offset to the margin and index the planes without a further
    // check, so it must not exceed the margin either way.
    jx = std::clamp(static_cast<int>(std::lround(x)), -margin, margin);
    jy = std::clamp(static_cast<int>(std::lround(y)), -margin, margin);
}

// The moving thing of the scene over one exposure: where its centre starts and ends (scene
// x), its row and radius, and what it is made of, in plane units.
struct Mover {
    double from, to, row, radius;
    std::array<float, 3> value;
};

Mover moverFor(Scene scene, const Controls& c, const Moment& moment, double shutter) {
    // The position follows the frame number, not the clock: frame 50 at 25 frames per second is 2
    // seconds.
    const double seconds = static_cast<double>(moment.frame) / c.sensorFps;
    Mover m{objectCentre(seconds),
            objectCentre(seconds + shutter),
            layout::kObjectRow,
            layout::kObjectRadius,
            {}};
    // The object also travels left. coverage divides by to - from and needs it not to be negative.
    if (m.from > m.to) std::swap(m.from, m.to);
    if (scene == Scene::thermal) {
        m.radius *= 1.3;
        // The same encoding buildPlanes uses for temperatures: (35 + 40) * 200 = 15000. Only the
        // first value is used, as the thermal planes have one channel.
        m.value[0] = (kPersonTemperature - kThermalZero) * kKelvinStep;
    } else {
        for (std::size_t ch = 0; ch < 3; ++ch) m.value[ch] = kObjectColour[ch] * kReflectanceOne;
    }
    return m;
}

// How much of the exposure the mover covers the scene point.
double coverage(const Mover& m, double sx, double sy) {
    const double dy = sy - m.row;
    if (std::abs(dy) >= m.radius) return 0;
    // Half the disc's width on this row. The radius is in frame heights but x is in frame widths,
    // hence the division by the aspect: 0.045 becomes about 0.025 on the centre row.
    const double half = std::sqrt(m.radius * m.radius - dy * dy) / kAspect;
    // With practically no travel the division below would break down, so the point is simply
    // inside or outside.
    if (m.to - m.from < 1e-9) return std::abs(sx - m.from) < half ? 1.0 : 0.0;
    // The disc covers the point while its centre is within half of it, so the share of the travel
    // inside that span is the share of the exposure. Travel 0.50 to 0.54 with half 0.02 at sx 0.50
    // overlaps by 0.02, giving 0.5. A negative overlap means no contact and is clamped to 0.
    const double overlap = std::min(sx + half, m.to) - std::max(sx - half, m.from);
    return std::clamp(overlap / (m.to - m.from), 0.0, 1.0);
}

// The noise table scaled to a frame's amplitude; the same value on a pixel's three bytes for a
// monochrome picture. Rows read it without wrapping: it runs one widest row past the period.
class ScaledNoise {
  public:
    const std::int8_t* row(std::size_t start, int y, int width) const {
        const std::size_t bytes = static_cast<std::size_t>(width) * 3;
        // The start, the row length and the period are all multiples of 3, so the offset is too,
        // and a monochrome pixel gets three equal bytes. The width must not exceed kMaxSize.width,
        // the length of the tail past the period.
        return m_values.data() + (start + static_cast<std::size_t>(y) * bytes) % kNoisePeriod;
    }
    void prepare(int amplitude, bool mono) {
        // Rescaling the whole table is costly, so it happens only on a change. The initial
        // amplitude of -1 makes the first call with a real amplitude fill the table.
        if (amplitude == m_amplitude && mono == m_mono) return;
        m_amplitude = amplitude;
        m_mono = mono;
        const std::vector<std::int8_t>& table = noiseTable();
        m_values.resize(kNoisePeriod + static_cast<std::size_t>(kMaxSize.width) * 3);
        for (std::size_t j = 0; j < m_values.size(); ++j) {
            // For monochrome, bytes 3, 4 and 5 all read entry 3. The outer remainder fills the
            // tail with the start of the table, so a row crossing the period continues seamlessly.
            const std::size_t k = (mono ? j - j % 3 : j) % kNoisePeriod;
            m_values[j] = static_cast<std::int8_t>((table[k] * amplitude) >> 8);
        }
    }

  private:
    std::vector<std::int8_t> m_values;
    int m_amplitude = -1;
    bool m_mono = false;
};

// out = in + noise, held to 0..255 (a loop the compiler vectorises).
void addNoise(const std::uint8_t* in, const std::int8_t* noise, std::uint8_t* out,
              std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The sum is an int, so 250 + 20 gives 270 and is held to 255 rather than wrapping to 14.
        const int v = in[i] + noise[i];
        out[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// The palette's scale at the right edge, hottest at the top, with a tick every tenth.
void drawStrip(int palette, Image& image) {
    const Rect& r = layout::kStrip;
    const int x0 = static_cast<int>(r.x0 * image.width);
    // At least three columns are asked for, but never past the right edge: at width 16 the strip
    // starts at column 15 and gets just that one.
    const int x1 = std::min(image.width, std::max(x0 + 3, static_cast<int>(r.x1 * image.width)));
    const int y0 = static_cast<int>(r.y0 * image.height);
    // At least three rows, which also keeps the divisor y1 - y0 - 1 in the loop above zero.
    const int y1 = std::max(y0 + 3, static_cast<int>(r.y1 * image.height));
    const int ticks = std::max(1, (y1 - y0) / 10);
    for (int y = y0; y < y1; ++y) {
        const auto colour =
            paletteColour(palette, 1.0 - static_cast<double>(y - y0) / (y1 - y0 - 1));
        const bool tick = (y - y0) % ticks == 0;
        for (int x = x0; x < x1; ++x) {
            const bool edge =
                x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1 || (tick && x < (x0 + x1) / 2);
            std::uint8_t* o = image.rgb.data() +
                              (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                               static_cast<std::size_t>(x)) *
                                  3;
            for (std::size_t ch = 0; ch < 3; ++ch) o[ch] = edge ? 0 : colour[ch];
        }
    }
}

}  // namespace

// What is kept between frames, in layers: planes depend on the optics, the shaded picture on
// planes and look, the scaled noise on the look's noise level. prepare must run before shadeRow or
// drawMover is used for a frame.
struct Renderer::Cache {
    Planes planes;
    bool planesValid = false;
    // The planes shaded through the look, margin and all, and what they were shaded from.
    std::vector<std::uint8_t> shaded;
    bool shadedValid = false;
    Settings settings;
    int hour = -1;
    int minute = -1;
    Look look;
    HeatLook heat;
    ScaledNoise noise;

    void prepare(Scene scene, const Controls& c, const Settings& s, const Moment& m, Size size) {
        const Optics optics = opticsFor(scene, c, size);
        // Optics includes the scene and the size, so changing either rebuilds the planes and,
        // through shadedValid, everything derived from them. That is why the test below need not
        // compare them.
        if (!planesValid || !(planes.optics == optics)) {
            buildPlanes(optics, planes);
            planesValid = true;
            shadedValid = false;
        }
        // The frame number is left out on purpose of this test: the look is held for the whole
        // minute, so nothing in it may vary from frame to frame.
        if (shadedValid && settings == s && hour == m.hour && minute == m.minute) return;
        settings = s;
        hour = m.hour;
        minute = m.minute;
        const bool thermal = scene == Scene::thermal;
        if (thermal) {
            // Only the current scene's look is refreshed; the other may be stale, so readers must
            // choose by scene.
            heat = heatLookFor(c);
        } else {
            look = lookFor(c, m);
        }
        shaded.resize(static_cast<std::size_t>(planes.width) *
                      static_cast<std::size_t>(planes.height) * 3);
        // The margin is shaded as well, so jitter only changes where render starts reading.
        for (int y = 0; y < planes.height; ++y)
            shadeRow(thermal, y, 0, planes.width, nullptr,
                     shaded.data() +
                         static_cast<std::size_t>(y) * static_cast<std::size_t>(planes.width) * 3);
        shadedValid = true;
        const double level = thermal ? heat.noise : look.noise;
        // The table has std 32 and is scaled by amplitude / 256, so level 1 becomes amplitude 8
        // and std 1.
        noise.prepare(static_cast<int>(std::lround(level * 8)), thermal || look.monochrome);
    }

    // Plane row y, columns x0..x1, through the look into out; `values`, when given, stands in
    // for the planes' values of those columns.
    void shadeRow(bool thermal, int y, int x0, int x1, const std::uint16_t* values,
                  std::uint8_t* out) const {
        const std::size_t at =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(planes.width) +
            static_cast<std::size_t>(x0);
        const std::uint16_t* v =
            values != nullptr
                ? values
                : planes.values.data() + at * static_cast<std::size_t>(planes.channels);
        if (thermal) {
            shadeHeat(heat, v, x1 - x0, out);
        } else {
            // The bands come from the planes even when values are substituted, so the mover is lit
            // with the gain of the band behind it.
            shadeVisible(look, v, planes.bands.data() + at, x1 - x0, out);
        }
    }

    // The mover over the frame, shaded where it passes, with the frame's noise.
    void drawMover(Scene scene, const Controls& c, const Moment& m, int jx, int jy,
                   std::size_t noiseAt, Image& image) const {
        const Mover mover =
            moverFor(scene, c, m, scene == Scene::thermal ? 1.0 / 50 : look.shutter);
        const Geometry& g = planes.optics.geometry;
        const double reach = mover.radius / kAspect;
        double ax = 0;
        double ay = 0;
        double bx = 0;
        double by = 0;
        g.toFrame(mover.from - reach, mover.row - mover.radius, ax, ay);
        g.toFrame(mover.to + reach, mover.row + mover.radius, bx, by);
        // Mirroring can swap the two corners, hence min and max. Pixel x shows frame position x +
        // jx, so the jitter is subtracted to find the pixel. One extra pixel on each side allows
        // for rounding.
        const int x0 = std::clamp(
            static_cast<int>(std::floor(std::min(ax, bx) * image.width)) - jx - 1, 0, image.width);
        const int x1 = std::clamp(
            static_cast<int>(std::ceil(std::max(ax, bx) * image.width)) - jx + 1, 0, image.width);
        const int y0 =
            std::clamp(static_cast<int>(std::floor(std::min(ay, by) * image.height)) - jy - 1, 0,
                       image.height);
        const int y1 = std::clamp(
            static_cast<int>(std::ceil(std::max(ay, by) * image.height)) - jy + 1, 0, image.height);
        if (x0 >= x1) return;
        const auto channels = static_cast<std::size_t>(planes.channels);
        std::vector<std::uint16_t> values(static_cast<std::size_t>(x1 - x0) * channels);
        std::vector<std::uint8_t> shadedSpan(static_cast<std::size_t>(x1 - x0) * 3);
        for (int y = y0; y < y1; ++y) {
            const int py = y + planes.margin + jy;
            const int px = x0 + planes.margin + jx;
            const std::size_t at =
                static_cast<std::size_t>(py) * static_cast<std::size_t>(planes.width) +
                static_cast<std::size_t>(px);
            // The mover is mixed into a copy, leaving the planes clean for the next frame.
            std::copy_n(planes.values.data() + at * channels, values.size(), values.begin());
            for (int x = x0; x < x1; ++x) {
                double sx = 0;
                double sy = 0;
                // The same pixel-centre mapping as in buildPlanes, where x + jx is the plane
                // column less the margin, so mover and background line up.
                g.toScene((x + jx + 0.5) / image.width, (y + jy + 0.5) / image.height, sx, sy);
                const double cover = coverage(mover, sx, sy);
                for (std::size_t ch = 0; ch < channels && cover > 0; ++ch) {
                    std::uint16_t& v = values[static_cast<std::size_t>(x - x0) * channels + ch];
                    // Mixing before the tone table blurs in linear light. Half cover of 2252.8
                    // over 1000 gives 1626; the result lies between the two, so it fits 16 bits.
                    const double mixed = v + (mover.value[ch] - static_cast<float>(v)) * cover;
                    v = static_cast<std::uint16_t>(mixed);
                }
            }
            shadeRow(scene == Scene::thermal, py, px, px + (x1 - x0), values.data(),
                     shadedSpan.data());
            const auto column = static_cast<std::size_t>(x0) * 3;
            // The same noise bytes render used for these pixels. The span replaces the finished
            // background, so noise is not added twice and no seam shows around the mover.
            addNoise(shadedSpan.data(), noise.row(noiseAt, y, image.width) + column,
                     image.rgb.data() +
                         static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3 +
                         column,
                     shadedSpan.size());
        }
    }
};

bool sizeAllowed(Size size) {
    return size.width >= kMinSize.width && size.width <= kMaxSize.width &&
           size.height >= kMinSize.height && size.height <= kMaxSize.height;
}

bool parseSize(const std::string& text, Size& size) {
    int w = 0;
    int h = 0;
    char x = 0;
    char rest = 0;
    // The fourth conversion catches trailing text: "1280x720p" converts four items and is refused.
    // Only the form is checked, so the range is left to sizeAllowed; on failure size is untouched.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X')) {
        return false;
    }
    size = {w, h};
    return true;
}

Moment now(std::uint64_t frame) {
    const QxSystemTime t = QxDeviceTime::getCurrentTime();
    return {t.wHour, t.wMinute, frame};
}

Renderer::Renderer() : m_cache(new Cache) {}
Renderer::~Renderer() {
    // The renderer owns the cache, and Cache is a complete type only in this file, so it has to be
    // deleted here.
    delete m_cache;
}

Image Renderer::render(Scene scene, const Settings& settings, const Moment& moment, Size size) {
    Image image;
    render(scene, settings, moment, size, image);
    return image;
}

void Renderer::render(Scene scene, const Settings& settings, const Moment& moment, Size size,
                      Image& image) {
    const Controls c = controlsFrom(settings);
    Cache& cache = *m_cache;
    // This comes first: the margin, the shaded picture and the noise read below are all set up by
    // it.
    cache.prepare(scene, c, settings, moment, size);
    const Planes& planes = cache.planes;
    int jx = 0;
    int jy = 0;
    jitter(c, moment.frame, size.width, planes.margin, jx, jy);

    image.width = size.width;
    image.height = size.height;
    const auto rowBytes = static_cast<std::size_t>(size.width) * 3;
    image.rgb.resize(rowBytes * static_cast<std::size_t>(size.height));
    const std::size_t noiseAt = noiseStart(moment.frame);
    for (int y = 0; y < size.height; ++y) {
        const std::size_t from = (static_cast<std::size_t>(y + planes.margin + jy) *
                                      static_cast<std::size_t>(planes.width) +
                                  static_cast<std::size_t>(planes.margin + jx)) *
                                 3;
        addNoise(cache.shaded.data() + from, cache.noise.row(noiseAt, y, size.width),
                 image.rgb.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    // The mover overwrites its part of the finished background, and the strip goes on last so that
    // neither mover nor noise touches it.
    cache.drawMover(scene, c, moment, jx, jy, noiseAt, image);
    if (scene == Scene::thermal && c.temperatureStrip) drawStrip(c.palette, image);
}

const Image& Camera::next(const Settings& settings, int hour, int minute, Size size) {
    const bool frozen = controlsFrom(settings).freeze;
    // Before the first frame m_last is 0 by 0, so a freeze that is already on still renders one
    // picture, as does a new size. The frame number stands still during a freeze, so the object
    // resumes where it stopped.
    if (frozen && m_last.width == size.width && m_last.height == size.height) return m_last;
    // The returned reference is to m_last, which the next rendered frame overwrites.
    m_renderer.render(m_scene, settings, {hour, minute, m_frame++}, size, m_last);
    return m_last;
}

}  // namespace picture
