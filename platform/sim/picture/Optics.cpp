// The scene through the lens: zoom, mirror and capture offset, haze, focus blur, sharpening and
// the softening of spatial noise reduction. These change only with their settings, so the
// planes are kept from frame to frame.
#include <algorithm>
#include <cmath>

#include "Pipeline.h"

namespace picture {

namespace {

// The lens is sharp at focus 0 at the wide end; the sharp position moves with the zoom.
double sharpPosition(double zoom) {
    return zoom * 0.5;
}

// The shift of one capture-offset position from the middle (128), as a fraction of the frame.
double offsetShift(const std::array<int, 3>& range, int step, double pixels) {
    const int current = std::clamp(range[2], std::min(range[0], range[1]), range[1]);
    return (current - 128) * step / 8.0 / pixels;
}

// A box blur of radius r along rows (step 1) or columns (step = width), in place.
void boxPass(std::vector<float>& plane, int width, int height, int r, bool rows) {
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const std::ptrdiff_t stride = rows ? 1 : width;
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        float* base = plane.data() + (rows ? static_cast<std::ptrdiff_t>(l) * width : l);
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = base[i * stride];
        auto at = [&](int i) {
            return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))];
        };
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += at(i);
        const float scale = 1.0F / static_cast<float>(2 * r + 1);
        for (int i = 0; i < length; ++i) {
            base[i * stride] = sum * scale;
            sum += at(i + r + 1) - at(i - r);
        }
    }
}

void blur(std::vector<float>& plane, int width, int height, int r, int passes) {
    for (int p = 0; p < passes; ++p) {
        boxPass(plane, width, height, r, true);
        boxPass(plane, width, height, r, false);
    }
}

}  // namespace

void Geometry::toScene(double nx, double ny, double& sx, double& sy) const {
    if ((mirror & 1) != 0) nx = 1 - nx;
    if ((mirror & 2) != 0) ny = 1 - ny;
    sx = 0.5 + (nx - 0.5) / zoom + dx;
    sy = 0.5 + (ny - 0.5) / zoom + dy;
}

void Geometry::toFrame(double sx, double sy, double& nx, double& ny) const {
    nx = 0.5 + (sx - dx - 0.5) * zoom;
    ny = 0.5 + (sy - dy - 0.5) * zoom;
    if ((mirror & 1) != 0) nx = 1 - nx;
    if ((mirror & 2) != 0) ny = 1 - ny;
}

Optics opticsFor(Scene scene, const Controls& c, Size size) {
    Optics o;
    o.scene = scene;
    o.size = size;
    o.geometry.zoom = std::pow(4.0, c.zoom / 65535.0) * (c.digitalZoom + 1);
    o.geometry.mirror = c.mirror;
    if (c.offsetDirection == 1) o.geometry.dx = offsetShift(c.offsetH, c.offsetStep, 1280);
    if (c.offsetDirection == 2) o.geometry.dy = offsetShift(c.offsetV, c.offsetStep, 720);
    const double pixels = size.width / 1280.0;
    o.blurRadius = std::abs(c.focus - sharpPosition(c.zoom)) / 65535.0 * 32.0 * pixels;
    const double nr2d = c.nr2dOn ? (c.nr2dManual ? c.nr2dManualStrength : c.nr2dAuto) : 0.0;
    o.sharpen = (c.sharpness - 0.5) * 3.0 - 0.6 * nr2d;
    if (scene == Scene::thermal && c.detailEnhancement) o.sharpen += 0.4 + 0.4 * c.detailLevel;
    o.sharpen = std::max(o.sharpen, -1.0);
    o.haze = c.defogOn ? 1.0 - 0.95 * c.defogStrength : 1.0;
    // Round what only changes the picture in steps, so that nearby values share the planes.
    o.blurRadius = std::round(o.blurRadius * 4) / 4;
    return o;
}

void buildPlanes(const Optics& optics, Planes& planes) {
    const bool thermal = optics.scene == Scene::thermal;
    planes.optics = optics;
    planes.channels = thermal ? 1 : 3;
    planes.margin = std::max(2, optics.size.width / 100 + 2);
    planes.width = optics.size.width + 2 * planes.margin;
    planes.height = optics.size.height + 2 * planes.margin;
    const int w = planes.width;
    const int h = planes.height;
    const auto count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<std::vector<float>> values(static_cast<std::size_t>(planes.channels),
                                           std::vector<float>(count));
    planes.bands.assign(count, kMedium);
    // Haze: the air between the camera and each band, lit like the room.
    constexpr std::array<float, kBands> kHaze{0.03F, 0.12F, 0.25F, 0.35F};
    constexpr float kAirlight = 0.6F;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sx = 0;
            double sy = 0;
            optics.geometry.toScene((x - planes.margin + 0.5) / optics.size.width,
                                    (y - planes.margin + 0.5) / optics.size.height, sx, sy);
            const Texel t = thermal ? sampleHeat(sx, sy) : sampleVisible(sx, sy);
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                  static_cast<std::size_t>(x);
            planes.bands[i] = t.band;
            if (thermal) {
                values[0][i] = t.r;
                continue;
            }
            const float haze = kHaze[t.band] * static_cast<float>(optics.haze);
            values[0][i] = t.r * (1 - haze) + kAirlight * haze;
            values[1][i] = t.g * (1 - haze) + kAirlight * haze;
            values[2][i] = t.b * (1 - haze) + kAirlight * haze;
        }
    }
    for (auto& plane : values) {
        if (optics.blurRadius >= 0.5) {
            blur(plane, w, h, static_cast<int>(std::lround(optics.blurRadius)), 2);
        }
        if (optics.sharpen != 0) {
            std::vector<float> soft = plane;
            blur(soft, w, h, 1, 1);
            const auto k = static_cast<float>(optics.sharpen);
            for (std::size_t i = 0; i < count; ++i) plane[i] += k * (plane[i] - soft[i]);
        }
    }
    planes.values.resize(count * static_cast<std::size_t>(planes.channels));
    const float scale = thermal ? kKelvinStep : kReflectanceOne;
    const float zero = thermal ? kThermalZero : 0.0F;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t ch = 0; ch < values.size(); ++ch) {
            const float v = std::clamp((values[ch][i] - zero) * scale, 0.0F, 65535.0F);
            planes.values[i * values.size() + ch] = static_cast<std::uint16_t>(v);
        }
    }
}

}  // namespace picture
