// The one place where device paths become host paths.
#include "technic/DeviceRoot.h"

#include <cstdlib>

namespace device_root {

std::string root() {
    const char* value = std::getenv("SENSOR_DEVICE_ROOT");
    if (value == nullptr) return {};
    std::string folder(value);
    // "/tmp/root/" and "/tmp/root" stand for the same folder.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

namespace {

// The root that stands for "/" of this path; empty when the path stays as it is (no root in
// force, or a relative path, which names no place of the device tree).
std::string rootFor(const std::string& devicePath) {
    if (devicePath.empty() || devicePath.front() != '/') return {};
    return root();
}

}  // namespace

std::string map(const std::string& devicePath) {
    return rootFor(devicePath) + devicePath;
}

const std::string& MappedPath::host(const char* devicePath) {
    const char* value = std::getenv("SENSOR_DEVICE_ROOT");
    const bool rootSet = value != nullptr;
    if (m_formed && m_rootSet == rootSet && (!rootSet || m_rootText == value) &&
        m_device == devicePath) {
        return m_host;
    }
    m_device = devicePath;
    m_rootSet = rootSet;
    m_rootText = rootSet ? value : "";
    m_host = map(m_device);
    m_formed = true;
    return m_host;
}

std::string shellPath(const std::string& devicePath) {
    const std::string folder = rootFor(devicePath);
    if (folder.empty()) return devicePath;
    // Inside single quotes the shell reads nothing specially except the closing quote, so an
    // embedded quote closes the word, adds an escaped quote and opens the word again.
    std::string word = "'";
    for (char c : folder) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    word += '\'';
    return word + devicePath;
}

}  // namespace device_root
