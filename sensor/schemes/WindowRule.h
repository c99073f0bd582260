// The rule a user scheme's daily window meets before the scheme is saved (internal; header
// only, so that sensorctl checks a window it is about to write by the same rule). Times are
// hour * 100 + minute; a window is [start, end) and does not cross midnight.
#pragma once

#include "technic/QxTypes.h"

namespace sensor_schemes {

// The results, the numbers paramCheck and flush answer a host.
enum WindowCheck : int {
    kWindowValid = 0,
    kWindowStartAfterMidnight = 505,  // the start is past 24:00
    kWindowEndAfterMidnight = 506,    // the end is past 24:00
    kWindowStartNotBeforeEnd = 507,   // the start is not before the end
    kWindowMissing = 507,             // no scheme in force, or a set too short for a window
};

constexpr WindowCheck checkWindow(u32 start, u32 end) {
    if (start > 2400) return kWindowStartAfterMidnight;
    if (end > 2400) return kWindowEndAfterMidnight;
    if (start >= end) return kWindowStartNotBeforeEnd;
    return kWindowValid;
}

}  // namespace sensor_schemes
