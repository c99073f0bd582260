// Names and loading of the stored parameter files and the version file (internal to the library;
// exported for sensorctl, which shows and exports the stored files).
#pragma once

#include <string>

#include "SensorApi.h"
#include "technic/QxTypes.h"

struct KeyVal;
class ISensorController;

// "/mnt/mtd/code/config_file/sensor-thermal%d.cfg" on channel 2, else ".../sensor%d.cfg".
SENSOR_API std::string getParamFileName(int p_nCameraID, int scheme);

// Fills a set from a stored parameter file, matching every record to the entry with its key,
// in whatever order the file holds them: a file written for another layout of the set (a style
// that moved, added or removed items) keeps every value whose key the set still holds. Entries
// whose key the file lacks keep their values; records of keys the set lacks are dropped, with
// one report for the file (a foreign key never reaches the set, nor the ISP); a file shorter
// than the set is reported as keyValFromFile reports it. Returns 0, or -1 when the file could
// not be opened or not read to its end.
SENSOR_API int loadStoredSet(const char* file_name, KeyVal* set, u32 count);

namespace sensor::store {

// The version file of the parameter files' layout (getVersion, setVersion).
inline constexpr const char* kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";

// getVersion's result when the version file exists but cannot be opened or read (no descriptor
// left, an I/O error, a folder in its place), or its existence check fails other than with "no
// such file": unlike a missing or short file, not a mismatch.
inline constexpr int kVersionUnreadable = -2;

}  // namespace sensor::store

// Whether a scheme's set may be saved over its stored file: read (it may), unread (its file is
// there but the start could not read it whole: a reload first), degraded (the start could not
// read the machine information or a style document, so no set has the stored layout: nothing is
// saved until a start reads them).
enum class StoredSet { read, unread, degraded };
SENSOR_API StoredSet storedSetState(const ISensorController& c, int scheme);
