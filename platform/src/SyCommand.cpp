#include "technic/SyCommand.h"

#include "sim/PlatformSim.h"

int sy_system(const char*, int) { return -1; }
namespace platform_sim {
std::vector<std::string> shellCommands() { return {}; }
void clearShellCommands() {}
}
