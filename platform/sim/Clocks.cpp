// The device clock the simulation may fix, and the scale of the stand-in's sleeps.
#include <atomic>

#include "ProcessSimulation.h"
#include "sim/PlatformSim.h"

namespace {
// Minutes after midnight of the simulated clock; -1 while the host's clock is used.
std::atomic<int> g_fixedMinutes{-1};
std::atomic<double> g_sleepScale{1.0};
}  // namespace

namespace platform_sim {

void setClock(int hour, int minute) {
    g_fixedMinutes.store(hour * 60 + minute);
}

void useSystemClock() {
    g_fixedMinutes.store(-1);
}

void setSleepScale(double scale) {
    g_sleepScale.store(scale > 0 ? scale : 0.0);
}

bool ProcessSimulation::fixedClock(int& hour, int& minute) {
    const int fixed = g_fixedMinutes.load();
    if (fixed < 0) return false;
    hour = fixed / 60;
    minute = fixed % 60;
    return true;
}

double ProcessSimulation::sleepScale() {
    return g_sleepScale.load();
}

}  // namespace platform_sim
