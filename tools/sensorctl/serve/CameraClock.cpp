#include "CameraClock.h"

#include <ctime>

#include "sim/PlatformSim.h"

namespace sensorctl::serve {

CameraClock::Time CameraClock::now() const {
    return std::chrono::system_clock::now() + Time::duration(m_offset.load());
}

bool CameraClock::set(Time at) {
    m_offset = (at - std::chrono::system_clock::now()).count();
    // The device's clock is the hour and minute the scheduler reads (in UTC here).
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    gmtime_r(&t, &parts);
    platform_sim::setClock(parts.tm_hour, parts.tm_min);
    return true;
}

}  // namespace sensorctl::serve
