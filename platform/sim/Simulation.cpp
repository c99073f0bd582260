// The one simulation of the process, which the stand-in platform finds through its weak
// reference once this library is linked.
#include "ProcessSimulation.h"

platform_hook::Simulation* platform_hook::simulation() {
    static platform_sim::ProcessSimulation process;
    return &process;
}
