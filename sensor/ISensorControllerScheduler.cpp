// The scheme scheduler: one pass of the worker thread ("SensorThread"), the search of the daily
// scheme windows, the window check made before a scheme is saved, and the day/night read-back.
#include "ISensorController.h"
#include "ISensorControllerInternal.h"
#include "debug/SensorDebug.h"
#include "technic/QuarxTime.h"
#include "technic/QxDeviceTime.h"

namespace {

// Every set begins with the scheme keys 8000 to 8004: mode, start hour and minute, end hour and
// minute. The window is read by position.
constexpr u32 kSchemeKeyCount = 5;

// hour * 100 + minute of the device clock.
u32 timeOfDay() {
    const QxSystemTime now = QxDeviceTime::getCurrentTime();
    return static_cast<u32>(now.wHour) * 100u + now.wMinute;
}

// The window [start, end) a set carries; false for a set too short to hold one.
bool schemeWindow(const KeyVal* set, u32 count, u32& start, u32& end) {
    if (set == nullptr || count < kSchemeKeyCount) return false;
    start = static_cast<u32>(set[1].value) * 100u + static_cast<u32>(set[2].value);
    end = static_cast<u32>(set[3].value) * 100u + static_cast<u32>(set[4].value);
    return true;
}

bool isBusy(const ISensorController& c) {
    return (c.m_nFlags.load() & ISensorController::busy_mask) != 0;
}

// Scheme 1 for night (a non-zero ISP state), else 0; an unreadable state counts as day. The
// pass holds the mutex, so it reads the state as getDNState does, without taking it again.
int dayNightScheme(ISensorController& c) {
    int state = 0;
    c.doIaCmd(IA_CMD_UI_DN_STATE, IA_CMD_OPT_GET, &state);
    return state != 0 ? 1 : 0;
}

// The controller mutex for one pass, when it is free.
class TryLockGuard {
  public:
    explicit TryLockGuard(QxMutex& mutex)
        : m_mutex(mutex), m_locked(mutex.TryLock(__FILE__, __LINE__)) {}
    ~TryLockGuard() {
        if (m_locked) m_mutex.Unlock(__FILE__, __LINE__);
    }
    TryLockGuard(const TryLockGuard&) = delete;
    TryLockGuard& operator=(const TryLockGuard&) = delete;
    bool locked() const { return m_locked; }

  private:
    QxMutex& m_mutex;
    bool m_locked;
};

// What a pass does.
struct Decision {
    enum Kind { none, normal, applyAll, lpr } kind = none;
    int scheme = 0;
    bool setsSchedule = false;  // the LPR branches record the schedule they acted on
    int schedule = 0;
};

// The switch the mode, the schedule or the day/night state calls for; none while the controller
// is busy or the scheme wanted is in force.
Decision wantedSwitch(ISensorController& c) {
    Decision d;
    if (c.m_bDNScheme) {
        d.scheme = dayNightScheme(c);
        if (d.scheme != c.m_nCurScheme && !isBusy(c)) d.kind = Decision::normal;
        return d;
    }
    if (!c.m_bTimedScheme) return d;

    int nScheme = 0;
    int nSchedule = 0;
    const int judged = c.judgeCurScheme(nScheme, nSchedule);
    SNS_ASSERT(SNS_SUCCESS == judged, "SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule)",
               "nScheme(%d)\n", nScheme);
    d.scheme = nScheme;
    if (!c.m_bLprDevice) {
        if (nScheme != c.m_nCurScheme && !isBusy(c)) d.kind = Decision::normal;
        return d;
    }
    if (nSchedule == 1) {
        const bool wasInside = nSchedule == c.m_nLastSchedule;
        if ((wasInside && nScheme == c.m_nCurScheme) || isBusy(c)) return d;
        // Entering a window sends every key of its scheme again; inside it, a scheme the host
        // chose meanwhile is undone by an ordinary switch.
        d.kind = wasInside ? Decision::normal : Decision::applyAll;
        d.setsSchedule = true;
        d.schedule = nSchedule;
        return d;
    }
    // Outside every window the day/night state chooses, applied again only after leaving a
    // window or when another scheme is wanted.
    d.scheme = dayNightScheme(c);
    if ((c.m_nLastSchedule == 0 && d.scheme == c.m_nCurScheme) || isBusy(c)) return d;
    d.kind = Decision::lpr;
    d.setsSchedule = true;
    d.schedule = 0;
    return d;
}

// The decision and the switch of a pass, made while the caller holds the mutex.
void switchAsWanted(ISensorController& c) {
    if (c.m_nParamMode == 0) return;
    const Decision d = wantedSwitch(c);
    if (d.kind == Decision::lpr) {
        c.LPR_switch_to(d.scheme);
    } else if (d.kind != Decision::none) {
        const int nScheme = d.scheme;
        SNS_TRACE(dbg, "SCHEME: auto switch_to(%d)\n", nScheme);
        if (d.kind == Decision::applyAll) {
            const int result = c.switch_to(nScheme, true);
            SNS_ASSERT(SNS_SUCCESS == result, "SNS_SUCCESS == switch_to(nScheme, true)",
                       "nScheme(%d)\n", nScheme);
        } else {
            const int result = c.switch_to(nScheme, false);
            SNS_ASSERT(SNS_SUCCESS == result, "SNS_SUCCESS == switch_to(nScheme)", "nScheme(%d)\n",
                       nScheme);
        }
    }
    if (d.setsSchedule) c.m_nLastSchedule = d.schedule;
}

bool resetting(const ISensorController& c) {
    return (c.m_nFlags.load() & ISensorController::resetting_flag) != 0;
}

}  // namespace

int ISensorController::sensorThread() {
    // Under a reset a pass neither waits nor switches.
    if (resetting(*this)) return 0;
    QuarxTime::wait(QuarxTime(1, 0));

    // A scheduled switch must not interleave with the host's locked operations. While one of
    // them holds the mutex the switch is left to a later pass; the pass itself never waits for
    // anything while it holds the mutex, so the half-second waits of the host cannot deadlock.
    // init holds the mutex until it ends, so a worker's pass never switches during init.
    TryLockGuard lock(m_objMutex);
    if (!lock.locked()) return 0;
    switchAsWanted(*this);
    return 0;
}

void sensor_controller::schedulerPassHoldingLock(ISensorController& c) {
    // init holds the mutex for its whole body, so its own pass is never left out; under a reset
    // (resetParameters runs init) the pass neither waits nor switches, as on the worker.
    if (resetting(c)) return;
    QuarxTime::wait(QuarxTime(1, 0));
    switchAsWanted(c);
}

int ISensorController::judgeCurScheme(int& nScheme, int& nSchedule) {
    const u32 now = timeOfDay();
    nSchedule = 0;
    if (m_ppUserKeyVal != nullptr) {
        for (u32 i = 0; i < m_stSysConf.nSchemeSum; ++i) {
            u32 start = 0;
            u32 end = 0;
            if (schemeWindow(m_ppUserKeyVal[i], m_nKeyValSum, start, end) && start <= now &&
                now < end) {
                nScheme = static_cast<int>(i);
                nSchedule = 1;
                return 0;
            }
        }
    }
    nScheme = 0;
    return 0;
}

int ISensorController::paramCheck() {
    u32 nParamSchemeStartTime = 0;
    u32 nParamSchemeEndTime = 0;
    // No scheme in force, or a set too short to carry a window: there is no valid window.
    const bool inForce = m_ppUserKeyVal != nullptr && m_nCurScheme >= 0 &&
                         static_cast<u32>(m_nCurScheme) <= m_stSysConf.nSchemeSum;
    if (!inForce || !schemeWindow(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, nParamSchemeStartTime,
                                  nParamSchemeEndTime)) {
        return 507;
    }
    if (nParamSchemeStartTime > 2400) {
        SNS_TRACE(dbg, "failed!!!! nParamSchemeStartTime(%d)\n", nParamSchemeStartTime);
        return 505;
    }
    if (nParamSchemeEndTime > 2400) {
        SNS_TRACE(dbg, "failed!!!! nParamSchemeEndTime(%d)\n", nParamSchemeEndTime);
        return 506;
    }
    if (nParamSchemeStartTime >= nParamSchemeEndTime) {
        SNS_TRACE(dbg, "failed!!!! nParamSchemeStartTime(%d) nParamSchemeEndTime(%d)\n",
                  nParamSchemeStartTime, nParamSchemeEndTime);
        return 507;
    }
    return 0;
}

int ISensorController::getDNState(int& state) {
    QxMutexManager lock(m_objMutex, __FILE__, __LINE__);
    return doIaCmd(IA_CMD_UI_DN_STATE, IA_CMD_OPT_GET, &state) == SNS_SUCCESS ? 1 : 0;
}
