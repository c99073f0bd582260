// What the server reads of the simulated camera beside the host operations: key and command
// names, the scheme windows and the state shown by /api/status.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "ISensorController.h"

namespace sensorctl {
class Session;
}

namespace sensorctl::serve {

// Key and ISP command names of the key-command map, copied once: the map is re-made by a
// factory reset, the names stay the same.
class Names {
  public:
    explicit Names(Session& session);
    std::string key(u32 key) const;
    std::string command(u32 cmd) const;

  private:
    std::unordered_map<u32, std::string> m_keys;
    std::unordered_map<u32, std::string> m_commands;
};

// "HH:MM" for hour * 100 + minute; "HH:MM" to that number (hours 0 to 24); false if malformed.
std::string clockText(unsigned time);
bool parseClock(const std::string& text, unsigned& time);

struct Window {
    unsigned start = 0;  // hour * 100 + minute
    unsigned end = 0;
};

// What /api/status shows, read at one moment under the controller mutex.
struct Snapshot {
    int channel = 0;
    int scheme = -1;
    int schemes = 0;  // user schemes; index `schemes` is the factory set
    int keys = 0;
    bool automatic = false;
    int schemeMode = 0;  // key 8000 of scheme 0: 1 time schedule, 2 day/night
    int dayNight = 0;
    std::string clock;
    std::vector<Window> windows;  // one per user scheme
};
Snapshot snapshot(Session& session);

}  // namespace sensorctl::serve
