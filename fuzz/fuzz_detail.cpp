// Module detail texts: "(name=value)" fields.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "ISensorController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the field name, the rest the detail text.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string name = cut == std::string::npos ? "max_scheme" : input.substr(0, cut);
    const std::string detail = cut == std::string::npos ? input : input.substr(cut + 1);
    if (name.empty()) return 0;
    char value[10] = {};
    getDetailFieldToStr(detail.c_str(), name.c_str(), value);
    u32 number = 0;
    getDetailFieldTou32(detail.c_str(), name.c_str(), &number);
    return 0;
}
