// The one place where device paths become host paths.
#include "technic/DeviceRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace device_root {

namespace {

constexpr char kVariable[] = "SENSOR_DEVICE_ROOT";

// The folder a value of the variable names, empty when unset or empty.
std::string folderOf(const char* value) {
    if (value == nullptr) return {};
    std::string folder(value);
    // "/tmp/root/" and "/tmp/root" stand for the same folder.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The root that stands for "/" of this path under the variable's value; empty when the path
// stays as it is (no root in force, or a relative path, which names no place of the device
// tree).
std::string rootFor(const char* value, const std::string& devicePath) {
    if (devicePath.empty() || devicePath.front() != '/') return {};
    return folderOf(value);
}

}  // namespace

std::string root() {
    return folderOf(std::getenv(kVariable));
}

std::string map(const std::string& devicePath) {
    return rootFor(std::getenv(kVariable), devicePath) + devicePath;
}

const std::string& MappedPath::host(const char* devicePath) {
    if (m_formed && environmentSame() && m_device == devicePath) return m_host;
    const char* value = readRoot();
    m_device = devicePath;
    m_host = rootFor(value, m_device) + m_device;
    m_formed = true;
    return m_host;
}

bool MappedPath::environmentSame() const {
    char** const now = environ;
    if (now != m_environment) return false;
    if (now == nullptr) return true;
    // m_entries ends with the array's closing null, so no entry past the array's end is read.
    const char* const* then = m_entries.data();
    for (size_t i = 0;; ++i) {
        if (now[i] != then[i]) return false;
        if (then[i] == nullptr) break;
    }
    return m_rootEntry == kNoEntry || std::strcmp(now[m_rootEntry], m_rootText.c_str()) == 0;
}

const char* MappedPath::readRoot() {
    constexpr size_t nameLength = sizeof(kVariable) - 1;
    m_environment = environ;
    m_entries.clear();
    m_rootEntry = kNoEntry;
    m_rootText.clear();
    if (m_environment == nullptr) return nullptr;
    for (char** entry = m_environment; *entry != nullptr; ++entry) {
        // The first "SENSOR_DEVICE_ROOT=..." entry, as getenv takes it.
        if (m_rootEntry == kNoEntry && std::strncmp(*entry, kVariable, nameLength) == 0 &&
            (*entry)[nameLength] == '=') {
            m_rootEntry = m_entries.size();
            m_rootText = *entry;
        }
        m_entries.push_back(*entry);
    }
    m_entries.push_back(nullptr);
    return m_rootEntry == kNoEntry ? nullptr : m_entries[m_rootEntry] + nameLength + 1;
}

std::string shellPath(const std::string& devicePath) {
    const std::string folder = rootFor(std::getenv(kVariable), devicePath);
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
