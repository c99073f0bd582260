#include "support/LifeSupport.h"

#include <climits>
#include <cstring>
#include <sstream>
#include <thread>

#include "sim/PlatformSim.h"

namespace sensor_test {

namespace {

constexpr const char* kStyleFolder = "/hd1/moduleConfig/sensorConfig/style/";
constexpr const char* kDiversityFolder = "/hd1/moduleConfig/sensorConfig/styleDiversity/";
constexpr const char* kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";

std::string styleDocument(const std::vector<KeyVal>& items) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Style>\n  <Tab key=\"scheme\">\n";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 5) xml << "  </Tab>\n  <Tab key=\"image\">\n";
        xml << "    <Item id=\"" << items[i].key << "\" value=\"" << items[i].value << "\"/>\n";
    }
    xml << "  </Tab>\n</Style>\n";
    return xml.str();
}

}  // namespace

std::vector<KeyVal> smallStyleSet() {
    return {{8000, 0},  {8001, 0}, {8002, 0}, {8003, 0}, {8004, 0}, {34, 50}, {2337, 50},
            {2353, 50}, {144, 1},  {49, 10},  {96, 0},   {161, 0},  {163, 20}};
}

std::vector<KeyVal> firstScheme0() {
    return withValue(smallStyleSet(), KEY_SCHEME_MODE, 0);
}

void writeSmallDevice(const SmallDevice& device) {
    const std::string style = styleDocument(device.items);
    // A condition no module meets: the merge leaves the style as it is.
    const std::string diversity =
        "<Cond isInfrared=\"7\">\n  <Delete tab_key=\"image\"/>\n</Cond>\n";
    for (const char* family : {"", "_dome", "_Thermal"}) {
        writeDeviceFile(std::string(kStyleFolder) + "Style" + family + ".xml", style);
        writeDeviceFile(std::string(kDiversityFolder) + "StyleDiversity" + family + ".xml",
                        diversity);
    }
    writeMachineInfo(device.deviceType, device.model, device.code);
}

void writeMachineInfo(int deviceType, const std::string& model, const std::string& code) {
    writeDeviceFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                    "[machine]\nDeviceType=" + std::to_string(deviceType) +
                        "\nHardwareModel=" + model + "\nHardwareCode=" + code + "\n");
}

ModuleConfigure moduleConfigure(const std::string& detail, int id) {
    ModuleConfigure configure;
    configure.setModuleId(id);
    configure.setDetail(detail);
    configure.setParameters("");
    return configure;
}

void writeVersionFile(u32 version) {
    writeDeviceFile(kVersionFile, std::string(reinterpret_cast<const char*>(&version), 4));
}

bool readVersionFile(u32& version) {
    std::string bytes;
    if (!readDeviceFile(kVersionFile, bytes) || bytes.size() != 4) return false;
    std::memcpy(&version, bytes.data(), 4);
    return true;
}

std::vector<KeyVal> withValue(std::vector<KeyVal> set, u32 key, s32 value) {
    for (KeyVal& entry : set) {
        if (entry.key == key) entry.value = value;
    }
    return set;
}

s32 valueOf(const std::vector<KeyVal>& set, u32 key) {
    for (const KeyVal& entry : set) {
        if (entry.key == key) return entry.value;
    }
    return INT32_MIN;
}

std::vector<std::pair<u32, s32>> ispSets(int channel) {
    std::vector<std::pair<u32, s32>> sets;
    for (const auto& call : platform_sim::ispCalls()) {
        if (call.channel != channel || call.option != IA_CMD_OPT_SET) continue;
        sets.emplace_back(call.cmd, call.words.empty() ? 0 : call.words.front());
    }
    return sets;
}

std::vector<u32> ispSetCommands(int channel) {
    std::vector<u32> commands;
    for (const auto& [cmd, value] : ispSets(channel)) commands.push_back(cmd);
    return commands;
}

std::vector<std::pair<u32, s32>> imageKeysOf(const std::vector<KeyVal>& set) {
    std::vector<std::pair<u32, s32>> sent;
    for (const KeyVal& kv : set) {
        if (kv.key < 8000) sent.emplace_back(kv.key, kv.value);
    }
    return sent;
}

std::vector<KeyVal> savableStyleSet() {
    return withValue(smallStyleSet(), 8003, 18);
}

PowerCutDevice::PowerCutDevice() {
    platform_sim::resetIsp();
    platform_sim::setSleepScale(0);
    platform_sim::setClock(12, 0);
    SmallDevice device;
    device.items = savableStyleSet();
    writeSmallDevice(device);
}

PowerCutDevice::~PowerCutDevice() {
    platform_sim::reboot();
    platform_sim::setSleepScale(1);
    platform_sim::useSystemClock();
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void bootOnvifCamera(ISensorController& controller, VideoStreamModule& video) {
    platform_sim::resetIsp();
    platform_sim::setSleepScale(0.01);
    controller.setChannelID(1);
    controller.setVideoStreamModule(&video);
    controller.init(moduleConfigure("(max_scheme=4)(isInfrared=1)(lensType=motor)"));
    controller.setParamMode(0);
}

void endOnvifCamera(ISensorController& controller) {
    controller.uinit();
    platform_sim::setSleepScale(1);
}

}  // namespace sensor_test
