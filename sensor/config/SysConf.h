// The system configuration of a channel, as init builds it (internal).
#pragma once

#include "ISensorController.h"
#include "technic/MachineInfo.h"
#include "technic/QxXmlDocument.h"

namespace sensor::config {

// The factory machine information: device type, hardware model and code.
inline constexpr const char* kMachineInfoFile = "/mnt/mtd/code/factory_setting/machineinfo.ini";

// The machine information as one parse of its file gave it.
struct MachineInfoRead {
    MachineInfo info;
    bool parsed = false;
};
MachineInfoRead readMachineInfo();

// initSysConf on machine information already read, leaving the merged style document in
// *merged as well (when not null).
int initSysConf(int channel, const ModuleConfigure& configure, SysConfig* p_stSysConf,
                const MachineInfoRead& machine, QxXmlDocument* merged);

}  // namespace sensor::config
