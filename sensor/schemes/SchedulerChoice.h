// The scheduler's choice (internal): which switch a pass makes, as a function of the scheme
// mode, the scheme in force, the busy bits, the schedule windows and the day/night state only.
#pragma once

#include <functional>
#include <utility>

#include "ISensorController.h"

namespace sensor::schemes {

// What a pass sees of the controller.
struct PassState {
    bool dnScheme = false;     // schemes follow the day/night state
    bool timedScheme = false;  // schemes follow the time windows
    bool lprDevice = false;
    bool busy = false;  // a switch, reset or reload is in progress
    int curScheme = -1;
    int lastSchedule = 255;  // the schedule the LPR branches last acted on
};

// What a pass does.
struct Decision {
    enum Kind { none, normal, applyAll, lpr } kind = none;
    int scheme = 0;
    bool setsSchedule = false;  // the LPR branches record the schedule they acted on
    int schedule = 0;
};

// (scheme, schedule): the scheme whose window holds the time and 1, or 0 and 0 outside every
// window.
using Judged = std::pair<int, int>;

// The switch the mode, the schedule or the day/night state calls for; none while the controller
// is busy or the scheme wanted is in force. `judge` gives the window search and `dayNight` the
// scheme of the day/night state (1 for night, 0 for day); each is asked only when the choice
// depends on it.
Decision chooseSwitch(const PassState& state, const std::function<Judged()>& judge,
                      const std::function<int()>& dayNight);

// The window search over the user schemes' sets at `now` (hour * 100 + minute): the first set
// whose window [start, end) holds it. A set shorter than the scheme keys has no window.
Judged schemeAt(u32 now, const KeyVal* const* sets, u32 schemeSum, u32 count);

// The window [start, end) a set carries; false for a set too short to hold one.
bool schemeWindow(const KeyVal* set, u32 count, u32& start, u32& end);

}  // namespace sensor::schemes
