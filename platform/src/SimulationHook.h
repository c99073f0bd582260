// What the stand-in platform asks of the simulated camera around it (internal to the stand-in
// and the simulation library). A program linked with the simulation library, sensorsim, brings
// one simulation, which holds the ISP, the power supply and medium behind the files and shell
// commands, the device clock and the pace of sleeps, and its controls (sim/PlatformSim.h).
// The stand-in reaches it through this one weak reference, so the stand-in neither depends on
// the simulation nor exports anything for it. Without it the stand-in is a bare PC platform: no
// ISP answers, the power never fails, the clocks are the host's.
#pragma once
#include <cstdio>

#include "ia/ia_ioctrl.h"
#include "technic/QxTypes.h"

namespace platform_hook {

class Simulation {
  public:
    // The ISP's result of one control call.
    virtual int ispCall(int channel, ia_cmd_e cmd, u32 option, void* data) = 0;
    // One step of the file object (open, read, close); false when the power is gone.
    virtual bool fileStep() = 0;
    // One write of the file object; false when the power is gone. A write the power cuts may
    // leave its first bytes on the medium.
    virtual bool fileWrite(FILE* file, const void* data, INT64 length) = 0;
    // The file object's open created the file.
    virtual void fileCreated(int fd) = 0;
    // A shell command about to run; false when the power is gone (it then runs nothing).
    virtual bool shellCommand(const char* command) = 0;
    // The hour and minute the device clock shows; false while it shows the host's.
    virtual bool fixedClock(int& hour, int& minute) = 0;
    // How many times longer than asked a sleep lasts.
    virtual double sleepScale() = 0;

  protected:
    ~Simulation() = default;
};

// The process's simulation, defined by the simulation library.
Simulation* simulation() __attribute__((weak));

// The process's simulation; null when the program was not linked with one.
inline Simulation* current() {
    return simulation != nullptr ? simulation() : nullptr;
}

}  // namespace platform_hook
