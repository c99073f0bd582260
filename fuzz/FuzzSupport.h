// Shared set-up of the fuzz targets: a private device root with the debug level silenced, so
// reports neither print nor fill the error log, and waits that take no time.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ISensorController.h"
#include "sim/DeviceNamespace.h"
#include "sim/PlatformSim.h"

namespace fuzz_support {

// Creates the device root (a copy of the sample tree when `sample`) and returns its path. It
// lies in memory (/dev/shm) when the machine has it, so the flushes of every save cost little.
inline std::string prepareDevice(bool sample) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string root = (base / "sensor-fuzz-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) abort();
    if (sample) fs::copy(SENSOR_SAMPLE_DEVICE, root, fs::copy_options::recursive);
    for (const char* folder :
         {"/mnt/mtd/sign", "/mnt/mtd/log", "/tmp", "/mnt/mtd/code/config_file",
          "/mnt/mtd/code/factory_setting", "/hd1/moduleConfig/sensorConfig/style",
          "/hd1/moduleConfig/sensorConfig/styleDiversity"}) {
        fs::create_directories(root + folder);
    }
    std::ofstream(root + "/mnt/mtd/sign/Debug.sign") << "-1\n0\n";
    const std::string refused = device_ns::enter(root);
    if (!refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        std::exit(2);
    }
    static std::string created;
    created = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(created, ignored);
    });
    platform_sim::setSleepScale(0);
    return root;
}

// A controller initialised on the device root for channel 1, with its worker thread stopped so
// that nothing changes the controller between inputs.
inline void startController(ISensorController& controller, const char* detail) {
    ModuleConfigure module;
    module.setModuleId(1);
    module.setDetail(detail);
    controller.setChannelID(1);
    controller.init(module);
    controller.m_pSensorThread->stop();
}

}  // namespace fuzz_support
