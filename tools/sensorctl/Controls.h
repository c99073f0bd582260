// The controls of the dynamic style as sensorctl lists them: each key's item with what it allows,
// the value held in the scheme in force, the factory value, and whether the stored file has it.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Session.h"

namespace sensorctl {

struct Control {
    u32 key = 0;
    std::string name;   // the key-command map's name (KEY_BRIGHTNESS), or ""
    std::string label;  // the style's name of the item (Brightness)
    std::string tab;    // the key of its tab (image)
    std::string type;   // slider, combo, button, hidden, ...
    bool held = false;  // the scheme in force holds the key
    s32 value = 0;      // the value it holds
    bool hasFactory = false;
    s32 factory = 0;  // the style's value, from which the factory set is taken
    const char* unit = "";
    bool ranged = false;
    s32 lowest = 0, highest = 0, step = 1;
    std::vector<std::pair<s32, std::string>> labels;  // a menu's values and their names
    bool unsaved = false;  // held value differs from the stored file of the scheme in force
};

// Every item of the dynamic style in document order (a key once, at its first item), read
// through the shared style model.
std::vector<Control> readControls(Session& session);

// The keys whose held value in the scheme in force differs from that scheme's stored file
// (every key when the file is missing); none while the factory set is in force.
std::vector<u32> unsavedKeys(ISensorController& controller);

// The records of a stored parameter file (none when it cannot be read).
std::vector<KeyVal> storedSet(const std::string& path);

}  // namespace sensorctl
