#include "technic/QxDeviceTime.h"

#include "sim/PlatformSim.h"

QxSystemTime QxDeviceTime::getCurrentTime() { return {}; }
namespace platform_sim {
void setClock(int, int) {}
void useSystemClock() {}
}
