// Names of the stored parameter files (internal to the library; exported for sensorctl, which
// shows the stored files).
#pragma once

#include <string>

#include "SensorApi.h"

// "/mnt/mtd/code/config_file/sensor-thermal%d.cfg" on channel 2, else ".../sensor%d.cfg".
SENSOR_API std::string getParamFileName(int p_nCameraID, int scheme);
