// Device paths on a host: SENSOR_DEVICE_ROOT, when set and not empty, is the folder that stands
// for the device's "/". Every file access of the platform maps its path here.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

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
// does, and forms the path again only when the device path or the environment changed. For
// checks made very often (the debug sign file at every trace point). Not shared between
// threads: each thread keeps its own.
//
// The root is read without reading the text of every entry of the environment: setenv,
// unsetenv, putenv and clearenv each replace, add or remove an entry of the environment's array
// (or replace the array), so while the array holds the entries it held at the last reading and
// the root's entry still has its text, the variable reads as it did then. A text handed to
// putenv and rewritten in place later, without any of those calls, is noticed only when it is
// the root's own entry.
class MappedPath {
  public:
    const std::string& host(const char* devicePath);

  private:
    static constexpr size_t kNoEntry = static_cast<size_t>(-1);

    // Whether the environment holds what readRoot() found.
    bool environmentSame() const;
    // The variable's value as getenv finds it now (null when unset), noting what was read.
    const char* readRoot();

    bool m_formed = false;
    char** m_environment = nullptr;      // the environment's array at the last reading
    std::vector<const char*> m_entries;  // its entries then, its closing null included
    size_t m_rootEntry = kNoEntry;       // the root's entry among them
    std::string m_rootText;              // that entry's text then
    std::string m_device;
    std::string m_host;
};

}  // namespace device_root
