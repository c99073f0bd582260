// The simulated picture follows the ISP's values: for each key a low and a high value, and the
// change of an image statistic on the region the key acts on. The image is the oracle.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "sim/picture/Picture.h"
#include "support/TestSupport.h"

namespace {

using picture::Image;
using picture::Rect;
namespace layout = picture::layout;

// Regions are given as fractions of the frame, so this size decides only how many pixels each
// statistic averages over.
constexpr picture::Size kSize{320, 180};

// Weighted brightness of one pixel, 0 to 255, since the weights add up to 1. Pixels are packed row
// by row, three bytes each, without padding. Nothing checks x and y, so callers must stay inside
// the image.
double luma(const Image& im, int x, int y) {
    const std::uint8_t* p =
        im.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(im.width) +
                         static_cast<std::size_t>(x)) *
                            3;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// Calls f(x, y) for every pixel of the region (frame fractions), a pixel in from its border.
template <typename F>
void each(const Image& im, const Rect& r, F f) {
    // The one-pixel margin lets a callback read the direct neighbours without leaving the image.
    // For the whole frame at width 320, x0 is 1 and x1 is 319, so x runs from 1 to 318. A region
    // must be wide and high enough to leave a pixel, because the averages below divide by the
    // count.
    const int x0 = static_cast<int>(r.x0 * im.width) + 1;
    const int x1 = static_cast<int>(r.x1 * im.width) - 1;
    const int y0 = static_cast<int>(r.y0 * im.height) + 1;
    const int y1 = static_cast<int>(r.y1 * im.height) - 1;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) f(x, y);
    }
}

double meanLuma(const Image& im, const Rect& r) {
    double sum = 0;
    int n = 0;
    each(im, r, [&](int x, int y) {
        sum += luma(im, x, y);
        ++n;
    });
    return sum / n;
}

// Standard deviation of the luma, found in two passes: first the mean, then the squared distances
// from it. On a ramp or chart it measures contrast, on a flat patch it measures noise.
double lumaSpread(const Image& im, const Rect& r) {
    const double mean = meanLuma(im, r);
    double sum = 0;
    int n = 0;
    each(im, r, [&](int x, int y) {
        sum += (luma(im, x, y) - mean) * (luma(im, x, y) - mean);
        ++n;
    });
    return std::sqrt(sum / n);
}

// Mean of (largest - smallest channel): 0 for a grey picture.
double chroma(const Image& im, const Rect& r) {
    double sum = 0;
    int n = 0;
    each(im, r, [&](int x, int y) {
        const std::uint8_t* p = im.rgb.data() + (static_cast<std::size_t>(y) * im.width + x) * 3;
        // A pixel of (200, 150, 120) adds 80, while equal channels add 0 whatever their
        // brightness.
        sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        ++n;
    });
    return sum / n;
}

// Red minus blue, averaged: the cast of a neutral patch.
double redOverBlue(const Image& im, const Rect& r) {
    double sum = 0;
    int n = 0;
    each(im, r, [&](int x, int y) {
        const std::uint8_t* p = im.rgb.data() + (static_cast<std::size_t>(y) * im.width + x) * 3;
        // The sign is kept: a warm cast gives a positive mean, a blue one a negative mean.
        sum += p[0] - p[2];
        ++n;
    });
    return sum / n;
}

// Sharpness as the variance of a four-neighbour Laplacian. Flat areas and even ramps give 0 per
// pixel, whereas a pixel of 200 among four of 100 gives 800 - 400 = 400. Blurring weakens such
// responses and so lowers the variance. It relies on the margin that each() leaves.
double laplacianVariance(const Image& im, const Rect& r) {
    std::vector<double> values;
    each(im, r, [&](int x, int y) {
        values.push_back(4 * luma(im, x, y) - luma(im, x - 1, y) - luma(im, x + 1, y) -
                         luma(im, x, y - 1) - luma(im, x, y + 1));
    });
    double mean = 0;
    for (double v : values) mean += v / static_cast<double>(values.size());
    double var = 0;
    for (double v : values) var += (v - mean) * (v - mean) / static_cast<double>(values.size());
    return var;
}

// Share of pixels at or near full white, from 0 to 1. The threshold of 250 also counts pixels that
// noise holds just under 255.
double clippedFraction(const Image& im, const Rect& r) {
    int clipped = 0;
    int n = 0;
    each(im, r, [&](int x, int y) {
        clipped += luma(im, x, y) >= 250 ? 1 : 0;
        ++n;
    });
    return static_cast<double>(clipped) / n;
}

// Where the clipped window lies across the frame (0..1).
double windowCentre(const Image& im, const Rect&) {
    double sum = 0;
    int n = 0;
    // Only the upper half of the frame is searched, whatever region the case names; the parameter
    // is there to fit the signature that first<> expects. The x of each bright pixel is averaged
    // as a fraction, measured at the pixel's centre.
    each(im, {0, 0, 1, 0.5}, [&](int x, int y) {
        if (luma(im, x, y) < 250) return;
        sum += (x + 0.5) / im.width;
        ++n;
    });
    // With no bright pixel there is no centre, and -1 lies outside the valid range of 0 to 1.
    return n > 0 ? sum / n : -1;
}

// Mean absolute luma difference, pixel by pixel. Both images must have the same size, because the
// coordinates come from a's dimensions and are used for b too.
double meanDifference(const Image& a, const Image& b, const Rect& r) {
    double sum = 0;
    int n = 0;
    each(a, r, [&](int x, int y) {
        sum += std::abs(luma(a, x, y) - luma(b, x, y));
        ++n;
    });
    return sum / n;
}

using Settings = std::vector<std::pair<u32, s32>>;  // ISP command, value

// One row of the table: render with low, render with high, and compare one statistic over one
// region. The common settings put the camera into a state where the key has an effect; the manual
// gain rows, for instance, first set 16 to 1 and fix 50.
struct Case {
    // Serves as the test's name as well as its message, so it must differ from row to row.
    const char* what;
    picture::Scene scene;
    int hour;
    Settings common;  // both shots
    u32 command;
    // Command values in the order of the expected effect, not of size: the manual shutter row goes
    // from 9 to 2 and still expects a brighter picture.
    s32 low, high;
    Rect region;
    std::function<double(const Image&, const Image&, const Rect&)> statistic;  // two frames
    // The sign also picks the direction of the comparison. A value of 0.0 counts as rising, so
    // that row asks for any increase at all.
    double change;  // high minus low: at least this much (negative: at least this fall)
};

// One image statistic of the first frame.
template <double (*F)(const Image&, const Rect&)>
double first(const Image& a, const Image&, const Rect& r) {
    // Adapts a one-frame statistic to the two-frame signature of Case::statistic, with the
    // function fixed as a template argument. The second frame is ignored.
    return F(a, r);
}

// Measures what changes between two frames taken with the same settings, such as noise, shake and
// the moving object. Rows for keys that steady or stop the picture expect it to fall.
double frameToFrame(const Image& a, const Image& b, const Rect& r) {
    return meanDifference(a, b, r);
}

const Rect kWhole{0, 0, 1, 1};
// A strip across the full width, 12% of the frame height, centred on the moving object's row.
// Restricting the mean to it keeps the still background from diluting the motion.
const Rect kObjectBand{0, layout::kObjectRow - 0.06, 1, layout::kObjectRow + 0.06};
const picture::Scene V = picture::Scene::visible;
const picture::Scene T = picture::Scene::thermal;

// ISP commands (most are the key's number; iris size 85, white light 168..172, sensor frame
// rate 2464 are the commands of keys 83, 170..174 and 2497).
const std::vector<Case> kCases = {
    {"brightness", V, 12, {}, 34, 0, 100, kWhole, first<meanLuma>, 60},
    {"contrast", V, 12, {}, 2353, 0, 100, layout::kGreyRamp, first<lumaSpread>, 40},
    {"gamma", V, 12, {}, 2528, 0, 3, layout::kGreyRamp, first<lumaSpread>, 3},
    {"saturation", V, 12, {}, 2337, 0, 100, layout::kChart, first<chroma>, 40},
    {"sharpness", V, 12, {}, 2321, 0, 100, layout::kStar, first<laplacianVariance>, 2000},
    {"manual shutter", V, 12, {{16, 1}}, 50, 9, 2, kWhole, first<meanLuma>, 60},
    {"manual gain: level", V, 12, {{16, 1}, {50, 6}}, 66, 0, 60, kWhole, first<meanLuma>, 40},
    {"manual gain: noise",
     V,
     12,
     {{16, 1}, {50, 9}},
     66,
     0,
     100,
     layout::kFlat,
     first<lumaSpread>,
     2},
    {"max gain at night", V, 23, {{144, 1}}, 65, 0, 100, kWhole, first<meanLuma>, 15},
    {"iris position", V, 12, {{16, 1}, {80, 1}}, 82, 20, 100, kWhole, first<meanLuma>, 40},
    {"iris size", V, 12, {{16, 1}}, 85, 3, 0, kWhole, first<meanLuma>, 40},
    {"red gain", V, 12, {{768, 1}}, 770, 0, 100, layout::chartPatch(19), first<redOverBlue>, 40},
    {"white balance against dusk",
     V,
     7,
     {},
     768,
     0,
     3,
     layout::chartPatch(19),
     first<redOverBlue>,
     20},
    {"day/night filter", V, 23, {}, 144, 1, 2, layout::kChart, first<chroma>, -5},
    {"IR light at night", V, 23, {{144, 2}}, 160, 0, 1, layout::kFlat, first<meanLuma>, 20},
    {"IR near strength",
     V,
     23,
     {{144, 2}, {161, 1}},
     163,
     0,
     100,
     layout::kFlat,
     first<meanLuma>,
     10},
    {"white light", V, 23, {{144, 1}}, 168, 0, 1, layout::kFlat, first<meanLuma>, 20},
    {"2D noise reduction",
     V,
     12,
     {{16, 1}, {66, 100}, {50, 9}, {2308, 0}, {2305, 1}, {2307, 100}},
     2304,
     0,
     1,
     layout::kFlat,
     first<lumaSpread>,
     -1},
    {"3D noise reduction",
     V,
     12,
     {{16, 1}, {66, 100}, {50, 9}, {2304, 0}, {2309, 1}, {2313, 100}},
     2308,
     0,
     1,
     layout::kFlat,
     first<lumaSpread>,
     -1},
    {"WDR: window",
     V,
     12,
     {{2369, 100}},
     2368,
     0,
     2,
     layout::kWindow,
     first<clippedFraction>,
     -0.5},
    {"WDR: shadows", V, 12, {{2369, 100}}, 2368, 0, 2, layout::kDark, first<meanLuma>, 10},
    {"HLC", V, 12, {{113, 100}}, 112, 0, 1, layout::kWindow, first<clippedFraction>, -0.5},
    {"BLC: foreground",
     V,
     12,
     {{129, 2}, {130, 100}},
     128,
     0,
     1,
     layout::kDark,
     first<meanLuma>,
     20},
    {"BLC strength: window",
     V,
     12,
     {{128, 1}},
     130,
     0,
     100,
     layout::kWindow,
     first<clippedFraction>,
     0.0},
    {"defog", V, 12, {{2401, 100}}, 2400, 0, 1, layout::kChart, first<lumaSpread>, 3},
    {"mirror", V, 12, {}, 2384, 0, 1, kWhole, first<windowCentre>, -0.5},
    {"vertical mirror", V, 12, {}, 2384, 0, 2, layout::kWindow, first<clippedFraction>, -0.5},
    {"focus", V, 12, {}, 1552, 0, 30000, layout::kStar, first<laplacianVariance>, -1000},
    {"capture offset", V, 12, {{2432, 1}}, 2436, 128, 228, kWhole, first<windowCentre>, -0.03},
    {"anti-shake", V, 12, {{2417, 100}}, 2416, 0, 1, layout::kChart, frameToFrame, -1},
    {"freeze", V, 12, {}, 2512, 0, 1, kWhole, frameToFrame, -0.3},
    {"sensor frame rate",
     V,
     12,
     {{2416, 1}, {2417, 100}},
     2464,
     0,
     3,
     kObjectBand,
     frameToFrame,
     -0.1},
    {"thermal brightness", T, 12, {}, 34, 0, 100, kWhole, first<meanLuma>, 40},
    {"thermal contrast", T, 12, {}, 2353, 0, 100, kWhole, first<lumaSpread>, 10},
    {"thermal palette black hot", T, 12, {}, 8201, 0, 1, layout::kHot, first<meanLuma>, -100},
    {"thermal palette iron", T, 12, {}, 8201, 0, 2, kWhole, first<chroma>, 30},
    {"thermal temperature strip", T, 12, {}, 8217, 0, 1, layout::kStrip, first<lumaSpread>, 30},
    {"thermal mirror", T, 12, {}, 2384, 0, 1, layout::kHot, first<meanLuma>, -50},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

struct Shot {
    Image a, b;  // two frames in a row
};

// Renders one row at one value. Every call builds its own settings and camera, so nothing carries
// over from the low shot to the high one. The key under test is set last and so wins over a common
// setting for the same command.
Shot take(const Case& c, s32 value) {
    picture::Settings s;
    for (const auto& [command, v] : c.common) s.set(command, v);
    // The sharp focus follows the zoom: the zoom case sets it where the lens is sharp.
    if (c.command == 1568) s.set(1552, value / 2);
    s.set(c.command, value);
    picture::Camera camera(c.scene);
    Shot shot;
    // The camera moves on with each call, so three frames are dropped and the fourth and fifth are
    // kept. The clock stays at the full hour, so the light doesn't change between them.
    for (int i = 0; i < 3; ++i) camera.next(s, c.hour, 0, kSize);  // past frame 0
    shot.a = camera.next(s, c.hour, 0, kSize);
    shot.b = camera.next(s, c.hour, 0, kSize);
    return shot;
}

// The frame magnified about its centre: what a zoom of `z` shows.
Image magnified(const Image& im, double z) {
    Image out{im.width, im.height, std::vector<std::uint8_t>(im.rgb.size())};
    for (int y = 0; y < im.height; ++y) {
        for (int x = 0; x < im.width; ++x) {
            // Works backwards from each output pixel to its source pixel, so no holes appear. With
            // width 320 and z = 2, x = 0 maps to 80.25, taken as 80, and x = 319 maps to 239.75,
            // taken as 239: the middle half fills the frame. A z below 1 would point outside the
            // source.
            const int sx = static_cast<int>((0.5 + ((x + 0.5) / im.width - 0.5) / z) * im.width);
            const int sy = static_cast<int>((0.5 + ((y + 0.5) / im.height - 0.5) / z) * im.height);
            for (int ch = 0; ch < 3; ++ch) {
                out.rgb[(static_cast<std::size_t>(y) * im.width + x) * 3 + ch] =
                    im.rgb[(static_cast<std::size_t>(sy) * im.width + sx) * 3 + ch];
            }
        }
    }
    return out;
}

// Optical zoom half-way (x2, the focus at its sharp position) and digital zoom 1 (x2) show
// the chart at twice its size: the zoomed frame matches the plain one magnified twice, and
// not the plain one.
TEST(Picture, ZoomScalesTheScene) {
    const struct {
        u32 command;
        s32 value;
    } cases[] = {{1568, 32768}, {1584, 1}};
    picture::Settings still;
    // The same two commands as in the anti-shake row, at their steadying values. A shifted frame
    // would spoil a comparison made pixel by pixel.
    still.set(2416, 1);
    still.set(2417, 100);
    picture::Renderer r;
    // Every render in this test uses the same clock and frame number, so the zoom is the only
    // thing that differs.
    const Image plain = r.render(picture::Scene::visible, still, {12, 0, 0}, kSize);
    const Image expected = magnified(plain, 2.0);
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so the optical zoom of the first doesn't add to the
        // digital zoom of the second.
        picture::Settings s = still;
        s.set(c.command, c.value);
        // Optical zoom moves the sharp focus position: at 32768 it is 16384. Left at its old
        // focus, the chart would blur and miss the expected picture.
        if (c.command == 1568) s.set(1552, c.value / 2);
        const Image zoomed = r.render(picture::Scene::visible, s, {12, 0, 0}, kSize);
        const double toExpected = meanDifference(zoomed, expected, layout::kChart);
        const double toPlain = meanDifference(zoomed, plain, layout::kChart);
        // Resampling and noise rule out an exact match, so the limit is a mean of 6 luma steps.
        // The second check is relative: a difference of 5 from the magnified frame demands more
        // than 15 from the plain one.
        EXPECT_LT(toExpected, 6) << c.command;
        EXPECT_GT(toPlain, toExpected * 3) << c.command;
    }
}

class PictureFollowsKey : public testing::TestWithParam<Case> {};

// Both shots go through the same statistic and region, and only the difference counts. This makes
// the table independent of the absolute level of the scene.
TEST_P(PictureFollowsKey, StatisticChangesFromLowToHigh) {
    const Case& c = GetParam();
    const Shot low = take(c, c.low);
    const Shot high = take(c, c.high);
    const double a = c.statistic(low.a, low.b, c.region);
    const double b = c.statistic(high.a, high.b, c.region);
    // The brightness row, with 60, needs b - a above 60; the freeze row, with -0.3, needs it below
    // -0.3. A change in the wrong direction fails in either branch.
    if (c.change >= 0) {
        EXPECT_GT(b - a, c.change) << c.what << ": low " << a << ", high " << b;
    } else {
        EXPECT_LT(b - a, c.change) << c.what << ": low " << a << ", high " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PictureFollowsKey, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // GoogleTest wants unique test names made of letters, digits and
                             // underscores, and texts such as "manual gain: level" contain spaces
                             // and a colon.
                             return sensor_test::caseName(info.param.what);
                         });

// Absolute expectations: saturation 0 is grey, night through the open IR-cut filter is
// monochrome, a dark scene without light stays dark.
TEST(Picture, SaturationZeroAndNightAreGrey) {
    picture::Renderer r;
    picture::Settings grey;
    grey.set(2337, 0);
    // A small tolerance is left for colour, whereas the night pictures below must have three equal
    // channels in every pixel.
    EXPECT_LT(chroma(r.render(picture::Scene::visible, grey, {12, 0, 5}, kSize), layout::kChart),
              2.5);
    picture::Settings night;
    night.set(144, 2);
    EXPECT_EQ(chroma(r.render(picture::Scene::visible, night, {23, 0, 5}, kSize), kWhole), 0);
    picture::Settings autoNight;
    // The hour stays at noon and 144 is not set, so the grey picture can come only from this
    // reported state and not from the clock.
    autoNight.set(153, 1);  // the ISP reports night: auto day/night follows
    EXPECT_EQ(chroma(r.render(picture::Scene::visible, autoNight, {12, 0, 5}, kSize), kWhole), 0);
}

TEST(Picture, FrameIsReproducibleFromSettingsClockAndFrameNumber) {
    picture::Settings s;
    s.set(34, 70);
    s.set(2384, 3);
    // Two renderers with different pasts must agree, which shows that a frame depends on its
    // inputs and not on what was rendered before.
    picture::Renderer one;
    picture::Renderer two;
    const Image a = one.render(picture::Scene::visible, s, {9, 30, 42}, kSize);
    // A different frame in between does not change what frame 42 is.
    two.render(picture::Scene::visible, s, {9, 30, 41}, kSize);
    const Image b = two.render(picture::Scene::visible, s, {9, 30, 42}, kSize);
    // Compared byte for byte, so even the noise has to be derived from the settings, clock and
    // frame number.
    EXPECT_EQ(a.rgb, b.rgb);
    const Image c = one.render(picture::Scene::visible, s, {9, 30, 43}, kSize);
    EXPECT_NE(a.rgb, c.rgb);  // the noise and the object move on
    // Same settings, minute and frame number as the first picture; only the hour moves, from 9 to
    // 21.
    const Image d = one.render(picture::Scene::visible, s, {21, 30, 42}, kSize);
    EXPECT_LT(meanLuma(d, kWhole) + 5, meanLuma(a, kWhole) + 200);
    EXPECT_NE(a.rgb, d.rgb);  // the clock lights the scene
}

TEST(Picture, EveryHourOfTheDayGivesAPicture) {
    picture::Renderer r;
    for (int hour = 0; hour < 24; ++hour) {
        // Default settings leave the exposure automatic. The bounds keep the mean clear of both
        // black and white at each full hour.
        const Image im = r.render(picture::Scene::visible, {}, {hour, 0, 1}, kSize);
        // Auto exposure holds the room within the tone scale, day and night.
        EXPECT_GT(meanLuma(im, kWhole), 15) << hour;
        EXPECT_LT(meanLuma(im, kWhole), 230) << hour;
    }
}

// Parsing and the limits are judged apart: "15x16" and "-16x16" are well-formed and parse, but
// fall outside the allowed sizes. The rows sit on both limits and one pixel beyond them, and a
// capital X is accepted as separator.
TEST(Picture, SizesFromSixteenToUltraHd) {
    const struct {
        const char* text;
        bool parses;
        bool allowed;
    } cases[] = {
        {"16x16", true, true},       {"3840x2160", true, true},  {"15x16", true, false},
        {"16x15", true, false},      {"3841x2160", true, false}, {"3840x2161", true, false},
        {"1280X720", true, true},    {"1280x", false, false},    {"x720", false, false},
        {"1280x720x", false, false}, {"-16x16", true, false},    {"abc", false, false}};
    for (const auto& c : cases) {
        picture::Size size;
        EXPECT_EQ(picture::parseSize(c.text, size), c.parses) << c.text;
        // The && skips sizeAllowed when the text did not parse, so a size that was never filled in
        // is not judged.
        EXPECT_EQ(c.parses && picture::sizeAllowed(size), c.allowed) << c.text;
    }
}

TEST(Picture, JpegDecodesToTheFrame) {
    picture::Renderer r;
    // 333 by 77 is no multiple of 8 in either direction, so the encoder also has to deal with
    // partly filled blocks at the right and bottom edges.
    for (const picture::Size size : {picture::kMinSize, picture::Size{333, 77}, kSize}) {
        const Image im = r.render(picture::Scene::visible, {}, {12, 0, 1}, size);
        const std::vector<std::uint8_t> jpeg = picture::encodeJpeg(im);
        ASSERT_GT(jpeg.size(), 100U);
        tjhandle d = tjInitDecompress();
        int w = 0;
        int h = 0;
        int sub = 0;
        int space = 0;
        // ASSERT, because the buffer below is sized from the width and height read here.
        ASSERT_EQ(tjDecompressHeader3(d, jpeg.data(), jpeg.size(), &w, &h, &sub, &space), 0);
        EXPECT_EQ(w, size.width);
        EXPECT_EQ(h, size.height);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
        // A pitch of 0 means tightly packed rows, and TJPF_RGB gives the channel order of Image,
        // so the decoded bytes can go straight into one.
        ASSERT_EQ(tjDecompress2(d, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
        tjDestroy(d);
        Image decoded{w, h, rgb};
        // JPEG is lossy, so only the mean brightness is compared, within 2 steps, and not the
        // single pixels.
        EXPECT_NEAR(meanLuma(decoded, kWhole), meanLuma(im, kWhole), 2.0);
    }
}

TEST(Picture, EffectTableNamesEachKeyOnce) {
    const std::vector<picture::EffectRow> rows = picture::effectRows();
    EXPECT_GE(rows.size(), 60U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a row with itself; 60 rows make 1770
        // comparisons. A duplicate is reported with both names.
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            EXPECT_NE(rows[i].command, rows[j].command) << rows[i].name << " / " << rows[j].name;
        }
    }
}

}  // namespace
