#include "technic/QuarxTime.h"

#include "sim/PlatformSim.h"

void QuarxTime::wait(const QuarxTime&) {}
namespace platform_sim {
void setSleepScale(double) {}
}
