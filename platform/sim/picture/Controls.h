// What the effect table makes of the ISP's values: the controls of the picture, in the units
// the pipeline uses. Defaults are the sample style's factory values.
#pragma once
#include <array>

#include "Picture.h"

namespace picture {

struct Controls {
    // Levels 0..1, times in seconds, strengths 0..1 (near, medium, far where three).
    double brightness = 0.5;
    double contrast = 0.5;
    double saturation = 0.5;
    double sharpness = 0.5;
    double gamma = 0.50;  // display exponent
    double maxShutter = 1.0 / 25;
    double fixShutter = 1.0 / 50;
    double maxGain = 0.8;  // of the sensor's gain range
    double fixGain = 0.3;
    double irisPosition = 0.5;  // 0 closed .. 1 open
    double irisFNumber = 1.4;   // widest aperture
    double redGain = 0.5;
    double blueGain = 0.5;
    std::array<double, 3> irAuto{0.5, 0.5, 0.5};
    std::array<double, 3> irManualStrength{0.5, 0.5, 0.5};
    std::array<double, 3> white{0.5, 0.5, 0.5};
    double nr2dAuto = 0.5;
    double nr2dManualStrength = 0.5;
    double nr3dAuto = 0.5;
    double nr3dManualStrength = 0.5;
    double wdrStrength = 0.5;
    double hlcStrength = 0.5;
    double blcStrength = 0.5;
    double defogStrength = 0.5;
    double focus = 0;  // 0..65535
    double zoom = 0;   // 0..65535
    double antiShakeStrength = 0.5;
    double sensorFps = 25;
    // Modes.
    int exposureMode = 0;     // 0 auto, 1 manual, 2 shutter priority, 3 iris priority
    int wbMode = 0;           // 0 auto, 1 manual, 2 indoor, 3 outdoor, 4 sodium
    int dayNightMode = 0;     // 0 auto, 1 day, 2 night, 3 timed
    int dayNightState = -1;   // the ISP's: 0 day, 1 night; -1 none (by the light)
    int whiteMode = 0;        // 0 auto, 1 manual, 2 timed
    int wdrMode = 0;          // 0 off, 1 digital, 2 wide
    int blcArea = 0;          // 0 centre, 1 upper, 2 lower, 3 left, 4 right
    int mirror = 0;           // bits: 1 horizontal, 2 vertical
    int digitalZoom = 0;      // 0 off, n: (n + 1) times
    int offsetDirection = 0;  // 0 none, 1 horizontal, 2 vertical
    int offsetStep = 4;
    std::array<int, 3> offsetH{0, 256, 128};  // min, max, current
    std::array<int, 3> offsetV{0, 256, 128};
    int palette = 0;      // thermal: 0 white hot, 1 black hot, 2 iron, 3 rainbow, 4 lava
    int detailLevel = 0;  // thermal detail enhancement: 0 low, 1 medium, 2 high
    // Switches.
    bool irisManual = false;
    bool irOn = true;
    bool irManual = false;
    bool whiteOn = false;
    bool nr2dOn = true;
    bool nr2dManual = false;
    bool nr3dOn = true;
    bool nr3dManual = false;
    bool hlcOn = false;
    bool blcOn = false;
    bool defogOn = false;
    bool antiShake = false;
    bool freeze = false;
    bool temperatureStrip = false;
    bool detailEnhancement = true;
};

// The controls from the ISP's values, row by row of the effect table.
Controls controlsFrom(const Settings& settings);

}  // namespace picture
