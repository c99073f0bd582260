// Shared set-up of the fuzz targets: a private device root with the debug level silenced, so
// reports neither print nor fill the error log, and waits that take no time.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/PlatformSim.h"
#include "technic/DeviceRoot.h"

namespace fuzz_support {

// Creates the device root (a copy of the sample tree when `sample`) and returns its path.
inline std::string prepareDevice(bool sample) {
    namespace fs = std::filesystem;
    std::string root = (fs::temp_directory_path() / "sensor-fuzz-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) abort();
    if (sample) fs::copy(SENSOR_SAMPLE_DEVICE, root, fs::copy_options::recursive);
    for (const char* folder :
         {"/mnt/mtd/sign", "/mnt/mtd/log", "/tmp", "/mnt/mtd/code/config_file"}) {
        fs::create_directories(root + folder);
    }
    std::ofstream(root + "/mnt/mtd/sign/Debug.sign") << "-1\n0\n";
    setenv("SENSOR_DEVICE_ROOT", root.c_str(), 1);
    platform_sim::setSleepScale(0);
    return root;
}

}  // namespace fuzz_support
