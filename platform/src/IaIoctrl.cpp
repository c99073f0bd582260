// The ISP control call. A PC has no ISP: the simulation of a host program answers it, and
// without one every call fails.
#include "SimulationHook.h"
#include "ia/ia_ioctrl.h"

int ia_ioctrl_v2(int channel, ia_cmd_e cmd, u32 option, void* data) {
    platform_hook::Simulation* simulation = platform_hook::current();
    return simulation != nullptr ? simulation->ispCall(channel, cmd, option, data) : -1;
}
