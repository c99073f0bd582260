// The scheme scheduler: one pass of the worker thread ("SensorThread"), the search of the daily
// scheme windows, the window check made before a scheme is saved, and the day/night read-back.
#include "schemes/Scheduler.h"

#include "ISensorController.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "lock/PassClaim.h"
#include "schemes/SchedulerChoice.h"
#include "schemes/WindowRule.h"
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

// Scheme 1 for night (a non-zero ISP state), else 0; an unreadable state counts as day. The
// pass holds the mutex, so it reads the state as getDNState does, without taking it again.
int dayNightScheme(ISensorController& c) {
    int state = 0;
    c.doIaCmd(IA_CMD_UI_DN_STATE, IA_CMD_OPT_GET, &state);
    return state != 0 ? 1 : 0;
}

using sensor_schemes::Decision;

constexpr sensor_debug::Operation kSensorThread{sns_file, "sensorThread",
                                                "int ISensorController::sensorThread()"};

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

// The decision and the switch of a pass, made while the caller holds the mutex; reported as
// the pass, also when init runs it.
void switchAsWanted(ISensorController& c) {
    const sensor_debug::Operation& sns_op = kSensorThread;
    if (c.m_nParamMode == 0) return;
    const Decision d = wantedSwitch(sns_op, c);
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
    SNS_OPERATION_IS(kSensorThread);
    // Under a reset a pass neither waits nor switches.
    if (resetting(*this)) return 0;
    QuarxTime::wait(QuarxTime(1, 0));

    // A scheduled switch must not interleave with the host's locked operations. While one of
    // them holds or waits for the mutex the switch is left to a later pass; the pass itself never
    // waits for anything while it holds the mutex, so the half-second waits of the host cannot
    // deadlock. init holds the mutex until it ends, so a worker's pass never switches during init.
    sensor_lock::PassLock lock(*this);
    if (!lock.locked()) return 0;
    // The video-stream module's calls of this pass's switch may call back into the controller.
    const sensor_lock::HeldHere held(m_objMutex);
    switchAsWanted(*this);
    return 0;
}

void sensor_schemes::schedulerPassHoldingLock(ISensorController& c) {
    // init holds the mutex for its whole body, so its own pass is never left out; under a reset
    // (resetParameters runs init) the pass neither waits nor switches, as on the worker.
    if (resetting(c)) return;
    QuarxTime::wait(QuarxTime(1, 0));
    switchAsWanted(c);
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
    using namespace sensor_schemes;
    u32 nParamSchemeStartTime = 0;
    u32 nParamSchemeEndTime = 0;
    // No scheme in force, or a set too short to carry a window: there is no valid window.
    const bool inForce = m_ppUserKeyVal != nullptr && m_nCurScheme >= 0 &&
                         static_cast<u32>(m_nCurScheme) <= m_stSysConf.nSchemeSum;
    if (!inForce || !schemeWindow(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, nParamSchemeStartTime,
                                  nParamSchemeEndTime)) {
        return kWindowMissing;
    }
    const WindowCheck result = checkWindow(nParamSchemeStartTime, nParamSchemeEndTime);
    switch (result) {
        case kWindowStartAfterMidnight:
            SNS_TRACE(dbg, "failed!!!! nParamSchemeStartTime(%d)\n", nParamSchemeStartTime);
            break;
        case kWindowEndAfterMidnight:
            SNS_TRACE(dbg, "failed!!!! nParamSchemeEndTime(%d)\n", nParamSchemeEndTime);
            break;
        case kWindowStartNotBeforeEnd:
            SNS_TRACE(dbg, "failed!!!! nParamSchemeStartTime(%d) nParamSchemeEndTime(%d)\n",
                      nParamSchemeStartTime, nParamSchemeEndTime);
            break;
        case kWindowValid:
            break;
    }
    return result;
}

int ISensorController::getDNState(int& state) {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::read, sns_file, __func__,
                                     __LINE__);
    return doIaCmd(IA_CMD_UI_DN_STATE, IA_CMD_OPT_GET, &state) == SNS_SUCCESS ? 1 : 0;
}
