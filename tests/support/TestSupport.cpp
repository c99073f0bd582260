#include "support/TestSupport.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/DeviceNamespace.h"

namespace fs = std::filesystem;

namespace sensor_test {

namespace {

// The roots in force, innermost last: a root that ends puts the one before it back.
std::vector<std::string>& rootsInForce() {
    static std::vector<std::string> roots;
    return roots;
}

void enterDevice(const std::string& root) {
    const std::string refused = device_ns::enter(root);
    if (refused.empty()) return;
    std::fprintf(stderr, "%s\n", refused.c_str());
    std::exit(2);
}

// Device roots lie in memory where the machine has it (/dev/shm): cheap flushes, and outside
// /tmp, which is the device's own inside the namespace.
fs::path rootsFolder() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

}  // namespace

TempDeviceRoot::TempDeviceRoot(bool sample) {
    // GoogleTest's captured output goes beside the roots, not into a device's /tmp.
    setenv("TEST_TMPDIR", (rootsFolder().string() + "/").c_str(), 0);
    std::string pattern = (rootsFolder() / "sensor-root-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) abort();
    m_path = buffer.data();
    if (sample) {
        fs::copy(SENSOR_SAMPLE_DEVICE, m_path, fs::copy_options::recursive);
    }
    for (const char* folder :
         {"/mnt/mtd/code/config_file", "/mnt/mtd/code/factory_setting", "/mnt/mtd/sign",
          "/mnt/mtd/log", "/tmp", "/hd1/moduleConfig/sensorConfig/style",
          "/hd1/moduleConfig/sensorConfig/styleDiversity"}) {
        fs::create_directories(m_path + folder);
    }
    enterDevice(m_path);
    rootsInForce().push_back(m_path);
}

TempDeviceRoot::~TempDeviceRoot() {
    auto& roots = rootsInForce();
    if (!roots.empty() && roots.back() == m_path) roots.pop_back();
    if (!roots.empty()) enterDevice(roots.back());
    device_ns::removeRoot(m_path);
}

namespace {

// Raises or lowers, in the calling thread's effective set, the capabilities that let root
// write where the file modes forbid it.
bool setModeOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const u32 override = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective =
        on ? data[0].effective | (data[0].permitted & override) : data[0].effective & ~override;
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

UnwritableFolder::UnwritableFolder(const std::string& devicePath) : m_host(devicePath) {
    fs::permissions(m_host, fs::perms(0555));
    if (geteuid() == 0) m_dropped = setModeOverride(false);
}

UnwritableFolder::~UnwritableFolder() {
    if (m_dropped) setModeOverride(true);
    fs::permissions(m_host, fs::perms(0755));
}

void writeDeviceFile(const std::string& devicePath, const std::string& content) {
    const std::string& host = devicePath;
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << content;
}

bool readDeviceFile(const std::string& devicePath, std::string& content) {
    std::ifstream in(devicePath, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
}

bool deviceFileExists(const std::string& devicePath) {
    return fs::exists(devicePath);
}

void removeDeviceFile(const std::string& devicePath) {
    std::error_code ignored;
    fs::remove(devicePath, ignored);
}

std::vector<KeyVal> readKeyValFile(const std::string& devicePath) {
    std::string bytes;
    std::vector<KeyVal> set;
    if (!readDeviceFile(devicePath, bytes)) return set;
    set.resize(bytes.size() / sizeof(KeyVal));
    if (!set.empty()) std::memcpy(set.data(), bytes.data(), set.size() * sizeof(KeyVal));
    return set;
}

void writeKeyValFile(const std::string& devicePath, const std::vector<KeyVal>& set) {
    writeDeviceFile(devicePath, std::string(reinterpret_cast<const char*>(set.data()),
                                            set.size() * sizeof(KeyVal)));
}

std::string schemeFile(int scheme, bool thermal) {
    return std::string("/mnt/mtd/code/config_file/sensor") + (thermal ? "-thermal" : "") +
           std::to_string(scheme) + ".cfg";
}

void writeSignFile(const std::string& levelLine, const std::string& assertLine) {
    writeDeviceFile("/mnt/mtd/sign/Debug.sign", levelLine + "\n" + assertLine + "\n");
}

void removeSignFile() {
    removeDeviceFile("/mnt/mtd/sign/Debug.sign");
    updateDebugLevel();
}

ia_dynamic_params_attr_st listRange(s32 def, const std::vector<s32>& items) {
    ia_dynamic_params_attr_st range{};
    range.kind = 0;
    range.def_value = def;
    for (s32 value : items) range.item[range.items_cnt++] = value;
    range.min_value = items.empty() ? 0 : items.front();
    range.max_value = items.empty() ? 0 : items.back();
    return range;
}

ia_dynamic_params_attr_st spanRange(s32 def, s32 lowest, s32 highest) {
    ia_dynamic_params_attr_st range{};
    range.kind = 1;
    range.def_value = def;
    range.min_value = lowest;
    range.max_value = highest;
    return range;
}

int RecordingVideoModule::notifySensorParam(int channel, int key, int value) const {
    notes.push_back({channel, key, value});
    if (refuseKey >= 0) return key == refuseKey ? result : 0;
    return result;
}

int RecordingVideoModule::getAVStreamParams(int, std::vector<AVStreamParam>& out) const {
    out = streams;
    return 0;
}

PreparedController::PreparedController(const std::vector<KeyVal>& factory, u32 nSchemeSum,
                                       int channel) {
    c.setChannelID(channel);
    c.m_stSysConf.nSchemeSum = nSchemeSum;
    c.m_nKeyValSum = static_cast<u32>(factory.size());
    c.allocateSchemeSets();
    for (u32 s = 0; s <= nSchemeSum; ++s) {
        if (!factory.empty()) {
            std::memcpy(c.m_ppUserKeyVal[s], factory.data(), factory.size() * sizeof(KeyVal));
        }
    }
    c.m_pFctKeyVal = c.m_ppUserKeyVal[nSchemeSum];
    c.m_pstKeyValTmp = static_cast<KeyVal*>(calloc(factory.size() + 1, sizeof(KeyVal)));
    c.m_pstKeyValCopy = static_cast<KeyVal*>(calloc(c.m_nKeyCmdNum, sizeof(KeyVal)));
    c.m_pKeyCmdMap = static_cast<keycmd*>(calloc(c.m_nKeyCmdNum, sizeof(keycmd)));
    c.buildKeyCmdMap();
    c.m_nFlags.fetch_or(ISensorController::initialized_flag);
}

PreparedController::~PreparedController() {
    release();
}

void PreparedController::release() {
    c.releaseArrays();
    c.m_nFlags.fetch_and(~static_cast<u32>(ISensorController::initialized_flag));
    c.m_nCurScheme = -1;
    c.m_nLastScheme = -1;
    c.m_nKeyValSum = 0;
}

std::vector<CallSummary> ispCallSummary() {
    std::vector<CallSummary> out;
    for (const auto& call : platform_sim::ispCalls())
        out.push_back({call.cmd, call.option, call.words});
    return out;
}

std::string caseName(const std::string& words) {
    std::string name;
    bool start = true;
    for (const char ch : words) {
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
            start = true;
            continue;
        }
        name += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        start = false;
    }
    return name;
}

}  // namespace sensor_test
