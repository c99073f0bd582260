// What the effect table makes of the ISP's values: the controls of the picture, in the units
// the pipeline uses. Defaults are the sample style's factory values.
#pragma once
#include <array>

#include "Picture.h"

namespace picture {

struct Controls {
    // Output.
    double brightness = 0.5;  // 0..1
    double contrast = 0.5;
    double saturation = 0.5;
    double sharpness = 0.5;
    double gamma = 0.50;  // display exponent
    // Exposure: mode 0 auto, 1 manual, 2 shutter priority, 3 iris priority.
    int exposureMode = 0;
    double maxShutter = 1.0 / 25;  // seconds
    double fixShutter = 1.0 / 50;
    double maxGain = 0.8;  // 0..1 of the sensor's gain range
    double fixGain = 0.3;
    bool irisManual = false;
    double irisPosition = 0.5;  // 0 closed .. 1 open
    double irisFNumber = 1.4;   // widest aperture
    // White balance: 0 auto, 1 manual, 2 indoor, 3 outdoor, 4 sodium.
    int wbMode = 0;
    double redGain = 0.5;
    double blueGain = 0.5;
    // Day/night: mode 0 auto, 1 day, 2 night, 3 timed; the ISP's state (-1: none, by light).
    int dayNightMode = 0;
    int dayNightState = -1;
    // Lights; strengths 0..1 near, medium, far.
    bool irOn = true;
    bool irManual = false;
    std::array<double, 3> irAuto{0.5, 0.5, 0.5};
    std::array<double, 3> irManualStrength{0.5, 0.5, 0.5};
    bool whiteOn = false;
    int whiteMode = 0;  // 0 auto, 1 manual, 2 timed
    std::array<double, 3> white{0.5, 0.5, 0.5};
    // Noise reduction; the strength in use follows the mode (auto, manual).
    bool nr2dOn = true;
    bool nr2dManual = false;
    double nr2dAuto = 0.5;
    double nr2dManualStrength = 0.5;
    bool nr3dOn = true;
    bool nr3dManual = false;
    double nr3dAuto = 0.5;
    double nr3dManualStrength = 0.5;
    // Dynamic range: WDR mode 0 off, 1 digital, 2 wide; HLC; BLC with its area.
    int wdrMode = 0;
    double wdrStrength = 0.5;
    bool hlcOn = false;
    double hlcStrength = 0.5;
    bool blcOn = false;
    int blcArea = 0;  // 0 centre, 1 upper, 2 lower, 3 left, 4 right
    double blcStrength = 0.5;
    bool defogOn = false;
    double defogStrength = 0.5;
    // Geometry: mirror bits 1 horizontal, 2 vertical.
    int mirror = 0;
    double focus = 0;         // 0..65535
    double zoom = 0;          // 0..65535
    int digitalZoom = 0;      // 0 off, n: (n + 1) times
    int offsetDirection = 0;  // 0 none, 1 horizontal, 2 vertical
    int offsetStep = 4;
    std::array<int, 3> offsetH{0, 256, 128};  // min, max, current
    std::array<int, 3> offsetV{0, 256, 128};
    bool antiShake = false;
    double antiShakeStrength = 0.5;
    bool freeze = false;
    double sensorFps = 25;
    // Thermal: palette 0 white hot, 1 black hot, 2 iron, 3 rainbow, 4 lava.
    int palette = 0;
    bool temperatureStrip = false;
    bool detailEnhancement = true;
    int detailLevel = 0;  // 0 low, 1 medium, 2 high
};

// The controls from the ISP's values, row by row of the effect table.
Controls controlsFrom(const Settings& settings);

}  // namespace picture
