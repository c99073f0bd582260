// The factory machine information: "KEY=VALUE" lines, [section] lines ignored.
#include "technic/MachineInfo.h"

#include <cstdlib>
#include <fstream>

#include "technic/DeviceRoot.h"

namespace {

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void takeLine(const std::string& line, MachineInfo& info) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return;
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (key == "DeviceType") {
        info.setDeviceType(std::atoi(value.c_str()));
    } else if (key == "HardwareModel") {
        info.setHardwareModel(value);
    } else if (key == "HardwareCode") {
        info.setHardwareCode(value);
    }
}

}  // namespace

bool SystemInfoParser::parseMachineInfo(const std::string& path, MachineInfo& info) {
    info = MachineInfo();
    std::ifstream in(device_root::map(path));
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '[') continue;
        takeLine(text, info);
    }
    return true;
}
