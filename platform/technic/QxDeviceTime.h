// The device's local clock (or the simulation clock set by platform_sim::setClock).
#pragma once
#include "technic/QxTypes.h"

struct QxSystemTime {
    u16 wYear;
    u16 wMonth;
    u16 wDayOfWeek;
    u16 wDay;
    u16 wHour;    // fifth field
    u16 wMinute;  // sixth field
    u16 wSecond;
    u16 wMilliseconds;
};

class QxDeviceTime {
  public:
    static QxSystemTime getCurrentTime();
};
