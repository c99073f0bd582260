// The scheduler's choice of switch and its search of the daily scheme windows.
#include "schemes/SchedulerChoice.h"

#include "controls/KeyTable.h"

namespace sensor::schemes {

namespace {

// Every set begins with the scheme keys 8000 to 8004: mode, start hour and minute, end hour and
// minute. The window is read by position.
constexpr u32 kSchemeKeyCount = sensor::controls::kSchemeKeys.size();

}  // namespace

bool schemeWindow(const KeyVal* set, u32 count, u32& start, u32& end) {
    if (set == nullptr || count < kSchemeKeyCount) return false;
    start = static_cast<u32>(set[1].value) * 100u + static_cast<u32>(set[2].value);
    end = static_cast<u32>(set[3].value) * 100u + static_cast<u32>(set[4].value);
    return true;
}

Judged schemeAt(u32 now, const KeyVal* const* sets, u32 schemeSum, u32 count) {
    if (sets == nullptr) return {0, 0};
    for (u32 i = 0; i < schemeSum; ++i) {
        u32 start = 0;
        u32 end = 0;
        if (schemeWindow(sets[i], count, start, end) && start <= now && now < end) {
            return {static_cast<int>(i), 1};
        }
    }
    return {0, 0};
}

Decision chooseSwitch(const PassState& s, const std::function<Judged()>& judge,
                      const std::function<int()>& dayNight) {
    Decision d;
    if (s.dnScheme) {
        d.scheme = dayNight();
        if (d.scheme != s.curScheme && !s.busy) d.kind = Decision::normal;
        return d;
    }
    if (!s.timedScheme) return d;

    const auto [nScheme, nSchedule] = judge();
    d.scheme = nScheme;
    if (!s.lprDevice) {
        if (nScheme != s.curScheme && !s.busy) d.kind = Decision::normal;
        return d;
    }
    if (nSchedule == 1) {
        const bool wasInside = nSchedule == s.lastSchedule;
        if ((wasInside && nScheme == s.curScheme) || s.busy) return d;
        // Entering a window sends every key of its scheme again; inside it, a scheme the host
        // chose meanwhile is undone by an ordinary switch.
        d.kind = wasInside ? Decision::normal : Decision::applyAll;
        d.setsSchedule = true;
        d.schedule = nSchedule;
        return d;
    }
    // Outside every window the day/night state chooses, applied again only after leaving a
    // window or when another scheme is wanted.
    d.scheme = dayNight();
    if ((s.lastSchedule == 0 && d.scheme == s.curScheme) || s.busy) return d;
    d.kind = Decision::lpr;
    d.setsSchedule = true;
    d.schedule = 0;
    return d;
}

}  // namespace sensor::schemes
