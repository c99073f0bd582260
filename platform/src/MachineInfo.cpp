// The factory machine information: "KEY=VALUE" lines, [section] lines ignored.
#include "technic/MachineInfo.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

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

struct Closer {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool SystemInfoParser::parseMachineInfo(const std::string& path, MachineInfo& info) {
    info = MachineInfo();
    // Read through the C library: a stream object costs several times the parse of these few
    // lines, and every channel start reads the file.
    const std::unique_ptr<FILE, Closer> file(std::fopen(path.c_str(), "re"));
    if (file == nullptr) return false;
    char* buffer = nullptr;
    size_t capacity = 0;
    for (ssize_t length = 0; (length = getline(&buffer, &capacity, file.get())) >= 0;) {
        const std::string text = trimmed(std::string(buffer, static_cast<size_t>(length)));
        if (text.empty() || text.front() == '[') continue;
        takeLine(text, info);
    }
    std::free(buffer);
    // A read that failed part way (an I/O error) did not parse the file, which is not the same
    // as a file that holds none of the keys.
    return std::ferror(file.get()) == 0;
}
