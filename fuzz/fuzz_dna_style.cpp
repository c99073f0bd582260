// The dynamic style: a style text completed with the ISP's ranges. The ISP lists the items 49,
// 50, 1537 and 34 as dynamic, with the first input bytes as their defaults.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "ISensorController.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareDevice(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform_sim::resetIsp();
    const u32 commands[] = {49, 50, 1537, 34};
    for (size_t i = 0; i < 4; ++i) {
        ia_dynamic_params_attr_st range = {};
        range.kind = i % 2;
        range.def_value = size > i ? data[i] : 0;
        range.min_value = 0;
        range.max_value = 255;
        range.items_cnt = 4;
        for (int j = 0; j < 4; ++j) range.item[j] = j * 5;
        platform_sim::setIspRange(0, commands[i], range);
    }
    const std::string style(reinterpret_cast<const char*>(data), size);
    std::string result;
    getDnaStyle(1, style.c_str(), result, (size % 2) == 0);
    KeyVal set[150];
    u32 count = 0;
    getFctData(1, const_cast<char*>(style.c_str()), set, &count, true);
    return 0;
}
