// The camera's clock as ONVIF clients read and set it: the system's clock moved by what the
// last SetSystemDateAndTime said. Setting it also sets the simulated device clock, so that the
// scheme scheduler follows a management system that sets the time.
#pragma once
#include <atomic>
#include <chrono>

namespace sensorctl::serve {

class CameraClock {
  public:
    using Time = std::chrono::system_clock::time_point;
    Time now() const;
    bool set(Time at);

  private:
    std::atomic<Time::rep> m_offset{0};  // in the system clock's ticks
};

}  // namespace sensorctl::serve
