// The scheme scheduler: one pass of the worker thread and the time-window checks.
#include "ISensorController.h"
#include "technic/QuarxTime.h"

int ISensorController::sensorThread() {
    if ((m_nFlags.load() & resetting_flag) == 0) QuarxTime::wait(QuarxTime(1, 0));
    return 0;
}

int ISensorController::judgeCurScheme(int& nScheme, int& nSchedule) {
    nScheme = -1;
    nSchedule = 0;
    return 0;
}

int ISensorController::paramCheck() { return 0; }

int ISensorController::getDNState(int& state) {
    state = 0;
    return 0;
}
