// What the rest of the library derives from the key-command map's one table (internal).
#pragma once

#include "technic/QxTypes.h"

namespace sensor_keys {

// The number of rows of the map: also the most pairs a parameter set can hold, since the
// factory set is taken into one map's worth of entries.
inline constexpr u32 kRowCount = 0
#define SENSOR_KEYCMD(name, key, cmd, handler) +1
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
    ;

}  // namespace sensor_keys
