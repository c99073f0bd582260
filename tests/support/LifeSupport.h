// Fixtures of the channel life-cycle tests (init, tear-down, reset, scheduler): a small device
// tree written by the test, the stored files, and short readers of what the ISP received.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/ParamSupport.h"
#include "support/TestSupport.h"

namespace sensor_test {

// The pairs of the small style, in document order: the five scheme keys, then eight image keys
// that reach the ISP through plain handlers.
std::vector<KeyVal> smallStyleSet();
// What a first start writes for scheme 0 of an ordinary device: the small style's set with
// scheme mode 0.
std::vector<KeyVal> firstScheme0();

struct SmallDevice {
    int deviceType = 1;
    std::string model = "Hi3516EV300";
    std::string code = "IPC-S1";
    std::vector<KeyVal> items = smallStyleSet();
};

// Style and diversity documents of every family (all holding `items`) and the machine
// information. The diversity documents apply to no module.
void writeSmallDevice(const SmallDevice& device = {});
void writeMachineInfo(int deviceType, const std::string& model, const std::string& code);

ModuleConfigure moduleConfigure(const std::string& detail, int id = 1);

// Channel 1 of the sample camera as the ONVIF suites boot it: the ISP reset, four schemes,
// infrared, a motor lens, schemes switched by hand, sleeps a hundred times shorter (undone by
// endOnvifCamera).
void bootOnvifCamera(ISensorController& controller, VideoStreamModule& video);
void endOnvifCamera(ISensorController& controller);

// "/mnt/mtd/code/config_file/snsversion.cfg".
void writeVersionFile(u32 version);
bool readVersionFile(u32& version);

// The set with one value replaced (every entry holding the key).
std::vector<KeyVal> withValue(std::vector<KeyVal> set, u32 key, s32 value);
// The value of the first entry holding the key; INT32_MIN when none.
s32 valueOf(const std::vector<KeyVal>& set, u32 key);

// SET calls of the ISP since the last clearIspCalls on a 0-based channel: (command, first word).
std::vector<std::pair<u32, s32>> ispSets(int channel = 0);
// Commands of those calls.
std::vector<u32> ispSetCommands(int channel = 0);
// The image keys of a set (those below 8000) as those calls show them when the whole set is
// applied: (key, value).
std::vector<std::pair<u32, s32>> imageKeysOf(const std::vector<KeyVal>& set);

// The small style with a scheme window from 0:00 to 18:00, so that its sets can be saved.
std::vector<KeyVal> savableStyleSet();

// A power-cut run on a small device of savable sets (declared after the device root): the ISP
// reset, waits at scale 0, the clock at 12:00. Its end reboots the medium model and restores
// the waits and the clock.
struct PowerCutDevice {
    PowerCutDevice();
    ~PowerCutDevice();
    PowerCutDevice(const PowerCutDevice&) = delete;
    PowerCutDevice& operator=(const PowerCutDevice&) = delete;
};

// Polls until done() or the bound has passed; true when done() held.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace sensor_test
