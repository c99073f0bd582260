#include "technic/DeviceRoot.h"

namespace device_root {
std::string map(const std::string& devicePath) { return devicePath; }
std::string shellPath(const std::string& devicePath) { return devicePath; }
std::string root() { return {}; }
}  // namespace device_root
