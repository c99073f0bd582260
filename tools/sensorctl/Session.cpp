#include "Session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "Check.h"
#include "Output.h"
#include "Saving.h"
#include "SettingsStore.h"
#include "Signals.h"
#include "Text.h"
#include "sim/DeviceNamespace.h"
#include "sim/PlatformSim.h"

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
    platform_sim::setIspText(ispChannel, IA_CMD_UI_CAMERA_VERSION, "simulated ISP 1.0 (sensorctl)");
}

}  // namespace

int RecordingVideoModule::notifySensorParam(int channel, int key, int value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back({channel, key, value});
    m_latest[key] = value;
    return 0;
}

std::unordered_map<int, int> RecordingVideoModule::latest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latest;
}

std::vector<RecordingVideoModule::Note> RecordingVideoModule::take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Note> notes;
    notes.swap(m_notes);
    return notes;
}

// The files without which a folder is no device.
const char* const kNeeded[] = {kMachineInfo, kModuleConfig,
                               "/hd1/moduleConfig/sensorConfig/style/Style.xml"};

bool Session::copySample(const std::string& sample) {
    std::error_code error;
    if (!fs::is_directory(sample, error)) {
        printError("sample device tree not found: " + sample + " (use --sample DIR)");
        return false;
    }
    fs::copy(sample, m_root, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    if (error) {
        printError("cannot copy " + sample + " to " + m_root + ": " + error.message());
        return false;
    }
    return true;
}

bool Session::useRoot(const Options& options) {
    std::error_code error;
    m_root = fs::absolute(options.root, error).lexically_normal().string();
    if (!m_root.empty() && m_root.back() == '/') m_root.pop_back();
    const bool exists = fs::exists(m_root, error);
    if (exists && !fs::is_directory(m_root, error)) {
        printError("device root is not a folder: " + options.root);
        return false;
    }
    const bool empty = !exists || fs::is_empty(m_root, error);
    const std::string create = "sensorctl --root " + options.root + " --create";
    if (empty && !options.create) {
        printError(std::string(exists ? "device root is empty: " : "device root not found: ") +
                   options.root + " (" + create + " copies the sample device there)");
        return false;
    }
    if (empty) {
        fs::create_directories(m_root, error);
        if (!copySample(options.sample)) return false;
        note("device: %s (created from %s)\n", m_root.c_str(), options.sample.c_str());
        return true;
    }
    for (const char* needed : kNeeded) {
        if (!fs::exists(m_root + needed, error)) {
            printError("device root " + options.root + " is incomplete: " + needed +
                       " is missing (" + create + " works only on a missing or empty folder)");
            return false;
        }
    }
    note("device: %s\n", m_root.c_str());
    return true;
}

bool Session::lockRoot() {
    // One sensorctl per device: two would race on the same files. The lock goes with the
    // process, however it ends.
    const std::string path = m_root + "/sensorctl.lock";
    m_lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd < 0) {
        printError("cannot open the lock file " + path);
        return false;
    }
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        char holder[32] = {};
        const ssize_t n = pread(m_lockFd, holder, sizeof holder - 1, 0);
        printError("another sensorctl uses the device " + m_root +
                   (n > 0 ? " (process " + std::string(holder, static_cast<size_t>(n)) + ")"
                          : std::string()) +
                   "; one at a time");
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    const std::string pid = std::to_string(getpid());
    if (ftruncate(m_lockFd, 0) != 0 || pwrite(m_lockFd, pid.data(), pid.size(), 0) < 0) {
        // The pid is only for the message above; the lock itself holds.
    }
    return true;
}

bool Session::prepareRoot(const Options& options) {
    if (!options.root.empty()) {
        if (!useRoot(options) || !lockRoot()) return false;
    } else {
        std::error_code error;
        const fs::path temp = fs::temp_directory_path(error);
        std::string pattern = (temp / "sensorctl-XXXXXX").string();
        if (error || mkdtemp(pattern.data()) == nullptr) {
            printError("cannot create a temporary device folder in " + temp.string() +
                       " (TMPDIR names the folder)");
            return false;
        }
        m_root = pattern;
        m_removeRoot = !options.keep;
        if (m_removeRoot) {
            removeOnSignal(m_root);
            device_ns::removeWhenDone(m_root);
        }
        if (!copySample(options.sample)) return false;
        note("device: %s (fresh copy of %s%s)\n", m_root.c_str(), options.sample.c_str(),
             options.keep ? ", kept" : ", removed at exit");
    }
    if (options.deviceType >= 0 && !setDeviceType(m_root + kMachineInfo, options.deviceType)) {
        printError("cannot write the machine information under " + m_root);
        return false;
    }
    if (options.debugLevel > -2) {
        const std::string sign = m_root + "/mnt/mtd/sign/Debug.sign";
        std::error_code ignored;
        fs::create_directories(fs::path(sign).parent_path(), ignored);
        std::ofstream(sign, std::ios::trunc) << options.debugLevel << "\n0\n";
        // The sign file stays: a kept device goes on with this level until it is changed.
        if (!options.root.empty()) {
            note("debug level %d written to %s (kept for later runs)\n", options.debugLevel,
                 sign.c_str());
        }
    }
    // From here on the library finds the device's files at the device's own paths.
    const std::string refused = device_ns::enter(m_root);
    if (!refused.empty()) {
        printError(refused);
        return false;
    }
    if (!captureLibraryOutput(m_root + "/sensorctl.log", options.verbose)) {
        printError("cannot write the log file " + m_root + "/sensorctl.log");
        return false;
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
    note("note: %s lists no module for this hardware; using detail %s\n", kModuleConfig,
         kDefaultDetail);
    ModuleConfigure module;
    module.setModuleId(1);
    module.setDetail(kDefaultDetail);
    return module;
}

bool Session::open(const Options& options) {
    m_options = options;
    if (!prepareRoot(options)) return false;
    platform_sim::resetIsp();
    platform_sim::setSleepScale(options.sleepScale);
    m_controller = std::make_unique<ISensorController>();
    m_controller->setChannelID(options.channel);
    m_controller->setVideoStreamModule(&m_video);
    seedSensorRanges(m_controller->m_nCameraID - 1);
    // An import that a power cut interrupted after it was decided is completed first.
    finishInterruptedImport(m_controller->m_nCameraID);
    m_initialised = m_controller->init(moduleConfiguration());
    const ISensorController& c = *m_controller;
    note("init: channel %d, %u schemes, %u keys per set, scheme in force %d\n", c.m_nCameraID,
         c.m_stSysConf.nSchemeSum, c.m_nKeyValSum, c.m_nCurScheme);
    if (!m_initialised || c.m_nKeyValSum == 0) {
        printError("init failed on " + m_root + " (details in " + libraryLogPath() + ")");
        return false;
    }
    const std::string unwritable = whyNotWritable(c, -1);
    if (!unwritable.empty()) say("warning: %s\n", unwritable.c_str());
    // `calls` shows what the commands caused, not the start.
    platform_sim::clearIspCalls();
    m_video.take();
    return true;
}

bool Session::restart() {
    ISensorController& c = *m_controller;
    const int scheme = c.m_nCurScheme;
    const int mode = c.m_nParamMode;
    if (m_initialised) c.uinit();
    finishInterruptedImport(c.m_nCameraID);
    m_initialised = c.init(moduleConfiguration());
    if (!m_initialised) return false;
    if (!c.m_bTimedScheme && !c.m_bDNScheme && scheme > 0 && scheme != c.m_nCurScheme) {
        c.setParamScheme(scheme);
    }
    if (mode != c.m_nParamMode) c.setParamMode(mode);
    return true;
}

void Session::close() {
    if (m_controller) {
        if (m_initialised) m_controller->uinit();
        m_controller->setVideoStreamModule(nullptr);
        m_controller.reset();
    }
    m_initialised = false;
    releaseLibraryOutput();
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    if (m_removeRoot) {
        device_ns::removeNow();
        removeOnSignal("");
        m_removeRoot = false;
    }
}

void Session::keepCalls() {
    for (auto& call : platform_sim::ispCalls()) m_calls.push_back(std::move(call));
    platform_sim::clearIspCalls();
}

std::vector<platform_sim::IspCall> Session::takeCalls() {
    keepCalls();
    std::vector<platform_sim::IspCall> calls;
    calls.swap(m_calls);
    return calls;
}

std::string Session::keyName(u32 key) const {
    return sensorctl::keyName(*m_controller, key);
}

std::string Session::commandName(u32 cmd) const {
    const ISensorController& c = *m_controller;
    if (c.m_pKeyCmdMap == nullptr || cmd == 0) return "";
    for (u32 i = 0; i < c.m_nKeyCmdNum; ++i) {
        if (c.m_pKeyCmdMap[i].ia_cmd == cmd) return c.m_pKeyCmdMap[i].key_name;
    }
    return "";
}

}  // namespace sensorctl
