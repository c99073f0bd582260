// The local clock; the simulation may fix the hour and minute it reports.
#include "technic/QxDeviceTime.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "sim/PlatformSim.h"

namespace {
// Minutes after midnight of the simulated clock; -1 while the system clock is used.
std::atomic<int> g_fixedMinutes{-1};
}  // namespace

namespace platform_sim {
void setClock(int hour, int minute) {
    g_fixedMinutes.store(hour * 60 + minute);
}
void useSystemClock() {
    g_fixedMinutes.store(-1);
}
}  // namespace platform_sim

QxSystemTime QxDeviceTime::getCurrentTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    QxSystemTime time{};
    time.wYear = static_cast<u16>(local.tm_year + 1900);
    time.wMonth = static_cast<u16>(local.tm_mon + 1);
    time.wDayOfWeek = static_cast<u16>(local.tm_wday);
    time.wDay = static_cast<u16>(local.tm_mday);
    time.wHour = static_cast<u16>(local.tm_hour);
    time.wMinute = static_cast<u16>(local.tm_min);
    time.wSecond = static_cast<u16>(local.tm_sec);
    time.wMilliseconds =
        static_cast<u16>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    const int fixed = g_fixedMinutes.load();
    if (fixed >= 0) {
        time.wHour = static_cast<u16>(fixed / 60);
        time.wMinute = static_cast<u16>(fixed % 60);
    }
    return time;
}
