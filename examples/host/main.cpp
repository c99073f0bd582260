// A tiny host: drives one channel of the controller through init, set, get, flush and uinit on
// a device tree, the way the camera's main application does.
//
//   sensorhost <device-root>
//
// The device root is a folder standing for the device's "/" (a copy of examples/device). On a PC
// the host first puts the device's folders at the device's paths (the stand-in platform's
// sim/DeviceNamespace.h); on the camera they are there already. Exits non-zero when a step
// fails.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ISensorController.h"
#include "sim/DeviceNamespace.h"

namespace {

// The host's video-stream module: shows what the controller tells the video side.
class PrintingVideoModule : public VideoStreamModule {
  public:
    int notifySensorParam(int channel, int key, int value) const override {
        std::printf("video: channel %d key %d value %d\n", channel, key, value);
        return 0;
    }
};

bool step(const char* what, bool ok) {
    std::printf("%s: %s\n", what, ok ? "ok" : "FAILED");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <device-root>\n", argv[0]);
        return 2;
    }
    const std::string refused = device_ns::enter(argv[1]);
    if (!refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        return 2;
    }

    PrintingVideoModule module;
    ISensorController controller;
    controller.setChannelID(1);
    controller.setVideoStreamModule(&module);

    ModuleConfigure configure;
    configure.setModuleId(1);
    configure.setDetail("(max_scheme=4)(isInfrared=1)");
    configure.setParameters("");
    // init reports a failed step as an assertion and goes on, so its result stays true on a
    // device without its documents; a channel that came up has a style with its parameters.
    const bool started = controller.init(configure);
    if (!step("init", started && !controller.getUIStyleFile().empty())) {
        std::fprintf(stderr,
                     "init: the channel has no style (are the device's documents in "
                     "place under %s?)\n",
                     argv[1]);
        controller.uinit();
        return 1;
    }

    bool ok = step("setParameter(34, 60)",
                   controller.setParameter(KEY_BRIGHTNESS, 60, true) == SNS_SUCCESS);
    std::string values;
    const bool read = controller.getParameters("(34)", values);
    std::printf("getParameters(34): %s\n", values.c_str());
    ok = step("getParameters", read && values == "(34,60)") && ok;
    ok = step("flush", controller.flush() == SNS_SUCCESS) && ok;
    controller.uinit();
    std::printf("uinit: done\n");
    return ok ? 0 : 1;
}
