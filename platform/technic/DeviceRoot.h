// Device paths on a host: SENSOR_DEVICE_ROOT, when set and not empty, is the folder that stands
// for the device's "/". Every file access of the platform maps its path here.
#pragma once
#include <string>

namespace device_root {

// The host path of a device path ("/x/y" -> "$SENSOR_DEVICE_ROOT/x/y"). The variable is read
// at every call, so it may change between calls. Unset or empty, or a relative path: the path
// as it stands.
std::string map(const std::string& devicePath);

// The device path as a shell word: the root single-quoted so that none of its characters can
// change the command, the device path after it left as it stands (so its globs still expand).
std::string shellPath(const std::string& devicePath);

// The root in force, empty when none.
std::string root();

// The host path of a device path, formed once per root: every use reads the root, as map()
// does, and forms the path again only when the device path or the root's text changed. For
// checks made very often (the debug sign file at every trace point). Not shared between
// threads: each thread keeps its own.
class MappedPath {
  public:
    const std::string& host(const char* devicePath);

  private:
    bool m_formed = false;
    bool m_rootSet = false;
    std::string m_device;
    std::string m_rootText;  // the variable's text the host path was formed with
    std::string m_host;
};

}  // namespace device_root
