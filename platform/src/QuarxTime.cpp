// Sleeps of the calling thread, at the pace of the simulation when there is one.
#include "technic/QuarxTime.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "SimulationHook.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shortest a wait blocks: a wait scaled to (almost) nothing still gives the processor
// away, so a loop of waits (the worker's passes, the busy waits) never spins.
constexpr std::chrono::microseconds kShortest{100};
// A long wait looks at the pace again this often.
constexpr std::chrono::milliseconds kSlice{20};

double scale() {
    platform_hook::Simulation* simulation = platform_hook::current();
    return simulation != nullptr ? simulation->sleepScale() : 1.0;
}

// How long a wait of `micros` lasts at the pace of now.
Clock::duration scaled(double micros) {
    return std::max<Clock::duration>(
        std::chrono::microseconds(static_cast<long long>(micros * scale())), kShortest);
}

}  // namespace

void QuarxTime::wait(const QuarxTime& span) {
    const double micros =
        static_cast<double>(span.seconds()) * 1e6 + static_cast<double>(span.microseconds());
    const Clock::time_point start = Clock::now();
    Clock::time_point end = start + scaled(micros);
    // A slower pace never lengthens a wait under way, a quicker one shortens it: a host that
    // is ending does not sit out the worker's one-second wait.
    for (Clock::time_point now = start; now < end; now = Clock::now()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kSlice));
        end = std::min(end, start + scaled(micros));
    }
}
