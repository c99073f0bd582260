#include "technic/MachineInfo.h"

bool SystemInfoParser::parseMachineInfo(const std::string&, MachineInfo& info) {
    info = MachineInfo();
    return false;
}
