// The simulation of a host process: the answers the stand-in platform gets (SimulationHook.h).
// Each part is defined beside the state it reads: the ISP in Isp.cpp, the files and the shell
// command in Medium.cpp, the clocks in Clocks.cpp.
#pragma once
#include "SimulationHook.h"

namespace platform_sim {

class ProcessSimulation final : public platform_hook::Simulation {
  public:
    int ispCall(int channel, ia_cmd_e cmd, u32 option, void* data) override;
    bool fileStep() override;
    bool fileWrite(FILE* file, const void* data, INT64 length) override;
    void fileCreated(int fd) override;
    bool shellCommand(const char* command) override;
    bool fixedClock(int& hour, int& minute) override;
    double sleepScale() override;
};

}  // namespace platform_sim
