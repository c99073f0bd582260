// Sleeps of the calling thread, scaled for the simulation.
#include "technic/QuarxTime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sim/PlatformSim.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scale, and the waits' wake-up when it is lowered.
std::mutex g_mutex;
std::condition_variable g_lowered;
double g_sleepScale = 1.0;

// The shortest a wait blocks: a wait scaled to (almost) nothing still gives the processor
// away, so a loop of waits (the worker's passes, the busy waits) never spins.
constexpr std::chrono::microseconds kShortest{100};

// When a wait of `micros` (unscaled) begun at `start` ends under `scale`.
Clock::time_point endOf(Clock::time_point start, double micros, double scale) {
    const auto scaled = std::chrono::microseconds(static_cast<long long>(micros * scale));
    return start + std::max(scaled, kShortest);
}

}  // namespace

namespace platform_sim {
void setSleepScale(double scale) {
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_sleepScale = scale > 0 ? scale : 0.0;
    }
    g_lowered.notify_all();
}
}  // namespace platform_sim

void QuarxTime::wait(const QuarxTime& span) {
    const double micros =
        static_cast<double>(span.seconds()) * 1e6 + static_cast<double>(span.microseconds());
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(g_mutex);
    Clock::time_point end = endOf(start, micros, g_sleepScale);
    // A lower scale shortens the waits under way (a host that is ending does not sit out the
    // worker's one-second wait); a higher one never lengthens them.
    while (g_lowered.wait_until(lock, end) == std::cv_status::no_timeout) {
        end = std::min(end, endOf(start, micros, g_sleepScale));
        if (Clock::now() >= end) break;
    }
}
