// A stored parameter file of scheme 0 read at init on the sample device.
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "ISensorController.h"

static std::string g_root;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fuzz_support::prepareDevice(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(g_root + "/mnt/mtd/code/config_file/snsversion.cfg", std::ios::binary)
        .write("\x08\0\0\0", 4);
    std::ofstream(g_root + "/mnt/mtd/code/config_file/sensor0.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    ModuleConfigure module;
    module.setModuleId(1);
    module.setDetail("(max_scheme=2)(isInfrared=1)");
    ISensorController controller;
    controller.setChannelID(1);
    controller.init(module);
    int value = 0;
    controller.getParameter(34, value);
    std::string all;
    controller.getAllParameters(all);
    controller.uinit();
    return 0;
}
