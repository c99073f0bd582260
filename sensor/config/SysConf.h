// The system configuration of a channel, as init builds it (internal).
#pragma once

#include "ISensorController.h"
#include "technic/MachineInfo.h"
#include "technic/QxXmlDocument.h"

namespace sensor::config {

// The factory machine information: device type, hardware model and code.
inline constexpr const char* kMachineInfoFile = "/mnt/mtd/code/factory_setting/machineinfo.ini";

// The machine information as one parse of its file gave it; unreadable when the file is there
// (or could not be checked) but did not parse, an I/O error rather than a missing file.
struct MachineInfoRead {
    MachineInfo info;
    bool parsed = false;
    bool unreadable = false;
};
MachineInfoRead readMachineInfo();

// initSysConf on machine information already read, leaving the merged style document in
// *merged as well (when not null). *unreadable (when not null) tells whether a style document
// that is there could not be read whole (an I/O error, not its content): the style it gave is
// not the device's.
int initSysConf(int channel, const ModuleConfigure& configure, SysConfig* p_stSysConf,
                const MachineInfoRead& machine, QxXmlDocument* merged, bool* unreadable);

}  // namespace sensor::config
