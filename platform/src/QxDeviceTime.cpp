// The local clock; the simulation, when there is one, may fix the hour and minute it reports.
#include "technic/QxDeviceTime.h"

#include <chrono>
#include <ctime>

#include "SimulationHook.h"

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
    platform_hook::Simulation* simulation = platform_hook::current();
    int hour = 0;
    int minute = 0;
    if (simulation != nullptr && simulation->fixedClock(hour, minute)) {
        time.wHour = static_cast<u16>(hour);
        time.wMinute = static_cast<u16>(minute);
    }
    return time;
}
