// Sleeps of the calling thread, at the pace of the simulation when there is one.
#include "technic/QuarxTime.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "SimulationHook.h"

namespace {
// The shortest a wait blocks: a wait scaled to (almost) nothing still gives the processor
// away, so a loop of waits (the worker's passes, the busy waits) never spins.
constexpr double kShortestMicros = 100;
}  // namespace

void QuarxTime::wait(const QuarxTime& span) {
    platform_hook::Simulation* simulation = platform_hook::current();
    const double scale = simulation != nullptr ? simulation->sleepScale() : 1.0;
    const double micros =
        (static_cast<double>(span.seconds()) * 1e6 + static_cast<double>(span.microseconds())) *
        scale;
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long long>(std::max(micros, kShortestMicros))));
}
