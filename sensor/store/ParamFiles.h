// Names of the stored parameter files (internal).
#pragma once

#include <string>

// "/mnt/mtd/code/config_file/sensor-thermal%d.cfg" on channel 2, else ".../sensor%d.cfg".
std::string getParamFileName(int p_nCameraID, int scheme);
