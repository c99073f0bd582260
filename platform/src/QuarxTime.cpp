// Sleeps of the calling thread, scaled for the simulation.
#include "technic/QuarxTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "sim/PlatformSim.h"

namespace {
std::atomic<double> g_sleepScale{1.0};

// The shortest a wait blocks: a wait scaled to (almost) nothing still gives the processor
// away, so a loop of waits (the worker's passes, the busy waits) never spins.
constexpr double kShortestMicros = 100;
}  // namespace

namespace platform_sim {
void setSleepScale(double scale) {
    g_sleepScale.store(scale > 0 ? scale : 0.0);
}
}  // namespace platform_sim

void QuarxTime::wait(const QuarxTime& span) {
    const double scale = g_sleepScale.load();
    const double micros =
        (static_cast<double>(span.seconds()) * 1e6 + static_cast<double>(span.microseconds())) *
        scale;
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long long>(std::max(micros, kShortestMicros))));
}
