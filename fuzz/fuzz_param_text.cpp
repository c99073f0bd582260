// Parameter texts and id lists from the host.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ISensorController.h"
#include "controls/KeyTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareDevice(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KeyVal pairs[sensor_keys::kRowCount] = {};  // the most pairs the parser stores
    u32 count = 0;
    keyval_str2st(text, pairs, &count);
    std::string round;
    keyval_st2str(round, pairs, count);

    static ISensorController controller;
    std::vector<std::string> items;
    controller.parseSensorParameter(text, items);
    return 0;
}
