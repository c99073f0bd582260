// The scheme scheduler: one pass of the worker thread ("SensorThread"), the search of the daily
// scheme windows, the window check made before a scheme is saved, and the day/night read-back.
#include "ISensorController.h"
#include "debug/SensorDebug.h"
#include "schemes/SchedulerChoice.h"
#include "technic/QuarxTime.h"
#include "technic/QxDeviceTime.h"

SNS_DIAG_FILE(ISensorController)

namespace {

// hour * 100 + minute of the device clock.
u32 timeOfDay() {
    const QxSystemTime now = QxDeviceTime::getCurrentTime();
    return static_cast<u32>(now.wHour) * 100u + now.wMinute;
}

bool isBusy(const ISensorController& c) {
    return (c.m_nFlags.load() & ISensorController::busy_mask) != 0;
}

// Scheme 1 for night (a non-zero ISP state), else 0; an unreadable state counts as day.
int dayNightScheme(ISensorController& c) {
    int state = 0;
    c.getDNState(state);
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

using sensor_schemes::Decision;

// The choice for this controller: its state now, its windows, its day/night state.
Decision wantedSwitch(const sensor_debug::Operation& sns_op, ISensorController& c) {
    sensor_schemes::PassState state;
    state.dnScheme = c.m_bDNScheme;
    state.timedScheme = c.m_bTimedScheme;
    state.lprDevice = c.m_bLprDevice;
    state.busy = isBusy(c);
    state.curScheme = c.m_nCurScheme;
    state.lastSchedule = c.m_nLastSchedule;
    const auto judge = [&] {
        sensor_schemes::Judged judged{0, 0};
        const int result = c.judgeCurScheme(judged.first, judged.second);
        SNS_ASSERT(SNS_SUCCESS == result, "SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule)",
                   "nScheme(%d)\n", judged.first);
        return judged;
    };
    return sensor_schemes::chooseSwitch(state, judge, [&] { return dayNightScheme(c); });
}

}  // namespace

int ISensorController::sensorThread() {
    SNS_OPERATION();
    // Under a reset a pass neither waits nor switches. init runs one inside resetParameters,
    // which holds the mutex already (it is not recursive), so such a pass takes no lock either.
    if ((m_nFlags.load() & resetting_flag) != 0) return 0;
    QuarxTime::wait(QuarxTime(1, 0));

    // A scheduled switch must not interleave with the host's locked operations. While one of
    // them holds the mutex the switch is left to a later pass; the pass itself never waits for
    // anything while it holds the mutex, so the half-second waits of the host cannot deadlock.
    TryLockGuard lock(m_objMutex);
    if (!lock.locked()) return 0;
    if (m_nParamMode == 0) return 0;
    // The worker may start its first pass while init still sets the show flags the handlers
    // read; only the pass init runs itself, before the thread starts, switches during init.
    if ((m_nFlags.load() & initializing_flag) != 0 && m_pSensorThread->isRunning()) return 0;

    const Decision d = wantedSwitch(sns_op, *this);
    if (d.kind == Decision::lpr) {
        LPR_switch_to(d.scheme);
    } else if (d.kind != Decision::none) {
        const int nScheme = d.scheme;
        SNS_TRACE(dbg, "SCHEME: auto switch_to(%d)\n", nScheme);
        if (d.kind == Decision::applyAll) {
            const int result = switch_to(nScheme, true);
            SNS_ASSERT(SNS_SUCCESS == result, "SNS_SUCCESS == switch_to(nScheme, true)",
                       "nScheme(%d)\n", nScheme);
        } else {
            const int result = switch_to(nScheme, false);
            SNS_ASSERT(SNS_SUCCESS == result, "SNS_SUCCESS == switch_to(nScheme)", "nScheme(%d)\n",
                       nScheme);
        }
    }
    if (d.setsSchedule) m_nLastSchedule = d.schedule;
    return 0;
}

int ISensorController::judgeCurScheme(int& nScheme, int& nSchedule) {
    const sensor_schemes::Judged judged =
        sensor_schemes::schemeAt(timeOfDay(), m_ppUserKeyVal, m_stSysConf.nSchemeSum, m_nKeyValSum);
    nScheme = judged.first;
    nSchedule = judged.second;
    return 0;
}

int ISensorController::paramCheck() {
    SNS_OPERATION();
    u32 nParamSchemeStartTime = 0;
    u32 nParamSchemeEndTime = 0;
    // No scheme in force, or a set too short to carry a window: there is no valid window.
    const bool inForce = m_ppUserKeyVal != nullptr && m_nCurScheme >= 0 &&
                         static_cast<u32>(m_nCurScheme) <= m_stSysConf.nSchemeSum;
    if (!inForce || !sensor_schemes::schemeWindow(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum,
                                                  nParamSchemeStartTime, nParamSchemeEndTime)) {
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
    return doIaCmd(IA_CMD_UI_DN_STATE, IA_CMD_OPT_GET, &state) == SNS_SUCCESS ? 1 : 0;
}
