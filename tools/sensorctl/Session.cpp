#include "Session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "Text.h"
#include "sim/PlatformSim.h"
#include "technic/DeviceRoot.h"

namespace fs = std::filesystem;

namespace sensorctl {

namespace {

const char* const kMachineInfo = "/mnt/mtd/code/factory_setting/machineinfo.ini";
const char* const kModuleConfig = "/hd1/moduleConfig/moduleConfig.xml";
const char* const kDefaultDetail = "(max_scheme=4)(isInfrared=1)";

// Rewrites (or adds) the DeviceType line of the machine information.
bool setDeviceType(const std::string& hostPath, int type) {
    std::vector<std::string> lines;
    std::ifstream in(hostPath);
    bool replaced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("DeviceType=", 0) == 0) {
            line = "DeviceType=" + std::to_string(type);
            replaced = true;
        }
        lines.push_back(line);
    }
    if (!replaced) lines.push_back("DeviceType=" + std::to_string(type));
    std::ofstream out(hostPath, std::ios::trunc);
    for (const auto& line : lines) out << line << "\n";
    return static_cast<bool>(out);
}

// The simulated sensor reports what a real one does for the ranged keys: value lists for the
// shutters and the focus near limit, a span for the iris position.
void seedSensorRanges(int ispChannel) {
    auto list = [](s32 def, std::initializer_list<s32> items) {
        ia_dynamic_params_attr_st range{};
        range.def_value = def;
        for (s32 item : items) range.item[range.items_cnt++] = item;
        range.min_value = range.item[0];
        range.max_value = range.item[range.items_cnt - 1];
        return range;
    };
    platform_sim::setIspRange(ispChannel, KEY_MAX_SHUTTER, list(4, {1, 2, 3, 4, 5, 6, 8, 10}));
    platform_sim::setIspRange(ispChannel, KEY_FIX_SHUTTER, list(4, {1, 2, 3, 4, 5, 6, 8, 10}));
    platform_sim::setIspRange(ispChannel, KEY_AUTO_FOCUS_NEAR_LIMIT, list(1, {0, 1, 2, 3}));
    ia_dynamic_params_attr_st iris{};
    iris.kind = 1;
    iris.def_value = 50;
    iris.max_value = 100;
    platform_sim::setIspRange(ispChannel, KEY_IRIS_POSITION, iris);
}

}  // namespace

int RecordingVideoModule::notifySensorParam(int channel, int key, int value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back({channel, key, value});
    return 0;
}

std::vector<RecordingVideoModule::Note> RecordingVideoModule::take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Note> notes;
    notes.swap(m_notes);
    return notes;
}

bool Session::prepareRoot(const Options& options) {
    std::error_code error;
    if (!options.root.empty()) {
        if (!fs::is_directory(options.root, error)) {
            printError("device root not found: " + options.root);
            return false;
        }
        m_root = fs::absolute(options.root, error).string();
        std::printf("device: %s\n", m_root.c_str());
    } else {
        if (!fs::is_directory(options.sample, error)) {
            printError("sample device tree not found: " + options.sample + " (use --root DIR)");
            return false;
        }
        std::string pattern = (fs::temp_directory_path() / "sensorctl-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            printError("cannot create a temporary device folder");
            return false;
        }
        m_root = pattern;
        m_removeRoot = !options.keep;
        fs::copy(options.sample, m_root, fs::copy_options::recursive, error);
        if (error) {
            printError("cannot copy " + options.sample + ": " + error.message());
            return false;
        }
        std::printf("device: %s (fresh copy of %s%s)\n", m_root.c_str(), options.sample.c_str(),
                    options.keep ? ", kept" : ", removed at exit");
    }
    setenv("SENSOR_DEVICE_ROOT", m_root.c_str(), 1);
    if (options.deviceType >= 0 &&
        !setDeviceType(device_root::map(kMachineInfo), options.deviceType)) {
        printError("cannot write the machine information under " + m_root);
        return false;
    }
    if (options.debugLevel > -2) {
        std::ofstream sign(device_root::map("/mnt/mtd/sign/Debug.sign"), std::ios::trunc);
        sign << options.debugLevel << "\n0\n";
    }
    return true;
}

ModuleConfigure Session::moduleConfiguration() const {
    MachineInfo info;
    SystemInfoParser::parseMachineInfo(kMachineInfo, info);
    std::vector<ModuleConfigure> modules;
    ModuleConfigureParser::parse(kModuleConfig, info.getHardwareModel(), info.getHardwareCode(),
                                 modules);
    if (!modules.empty()) return modules.front();
    std::printf("note: %s lists no module for this hardware; using detail %s\n", kModuleConfig,
                kDefaultDetail);
    ModuleConfigure module;
    module.setModuleId(1);
    module.setDetail(kDefaultDetail);
    return module;
}

bool Session::open(const Options& options) {
    if (!prepareRoot(options)) return false;
    platform_sim::resetIsp();
    platform_sim::setSleepScale(options.sleepScale);
    m_controller = std::make_unique<ISensorController>();
    m_controller->setChannelID(options.channel);
    m_controller->setVideoStreamModule(&m_video);
    seedSensorRanges(m_controller->m_nCameraID - 1);
    m_initialised = m_controller->init(moduleConfiguration());
    const ISensorController& c = *m_controller;
    std::printf("init: channel %d, %u schemes, %u keys per set, scheme in force %d\n",
                c.m_nCameraID, c.m_stSysConf.nSchemeSum, c.m_nKeyValSum, c.m_nCurScheme);
    std::fflush(stdout);
    return true;
}

void Session::close() {
    if (m_controller) {
        if (m_initialised) m_controller->uinit();
        m_controller->setVideoStreamModule(nullptr);
        m_controller.reset();
    }
    m_initialised = false;
    if (m_removeRoot) {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
        m_removeRoot = false;
    }
}

std::string Session::keyName(u32 key) const {
    // The video notification around a WDR change is no key of the map.
    if (key == KEY_WDR_SWITCH_DONE) return "KEY_WDR_SWITCH_DONE";
    const ISensorController& c = *m_controller;
    if (c.m_pKeyCmdMap == nullptr) return "";
    for (u32 i = 0; i < c.m_nKeyCmdNum; ++i) {
        if (c.m_pKeyCmdMap[i].key == key) return c.m_pKeyCmdMap[i].key_name;
    }
    return "";
}

std::string Session::commandName(u32 cmd) const {
    const ISensorController& c = *m_controller;
    if (c.m_pKeyCmdMap == nullptr || cmd == 0) return "";
    for (u32 i = 0; i < c.m_nKeyCmdNum; ++i) {
        if (c.m_pKeyCmdMap[i].ia_cmd == cmd) return c.m_pKeyCmdMap[i].key_name;
    }
    return "";
}

bool Session::parseKey(const std::string& text, u32& key) const {
    const ISensorController& c = *m_controller;
    int number = 0;
    if (parseInt(text, number)) {
        if (number < 0) return false;
        key = static_cast<u32>(number);
        if (!keyName(key).empty()) return true;
        for (u32 i = 0; c.m_ppUserKeyVal != nullptr && i < c.m_nKeyValSum; ++i) {
            if (c.m_ppUserKeyVal[c.m_stSysConf.nSchemeSum][i].key == key) return true;
        }
        return false;
    }
    for (u32 i = 0; c.m_pKeyCmdMap != nullptr && i < c.m_nKeyCmdNum; ++i) {
        if (text == c.m_pKeyCmdMap[i].key_name) {
            key = c.m_pKeyCmdMap[i].key;
            return true;
        }
    }
    return false;
}

}  // namespace sensorctl
