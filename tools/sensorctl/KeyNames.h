// Keys as a person names them: by number or by name, and the names of the key-command map.
#pragma once
#include <string>
#include <vector>

#include "ISensorController.h"

namespace sensorctl {

// A key by number or by name: "34", "KEY_BRIGHTNESS", "key_brightness" or "brightness". False
// with one sentence in `error` (naming the closest key name) when no such key exists.
bool resolveKey(const ISensorController& controller, const std::string& text, u32& key,
                std::string& error);

// The key's name from the key-command map, or "" when it has none.
std::string keyName(const ISensorController& controller, u32 key);
// Every key of the key-command map's table with its name, in map order; needs no controller
// (help keys, the shell's completion).
struct MapKey {
    u32 key;
    const char* name;
};
const std::vector<MapKey>& mapKeys();
// Every key name of the map (for completion and suggestions).
std::vector<std::string> keyNames(const ISensorController& controller);

}  // namespace sensorctl
