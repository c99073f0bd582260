// Scheme switching and the host's scheme and mode operations.
#include "ISensorController.h"

int ISensorController::switch_to(int, bool) {
    return 0;
}
int ISensorController::LPR_switch_to(int) {
    return 0;
}
bool ISensorController::setParamScheme(int) {
    return false;
}
int ISensorController::getParamScheme(int& scheme) {
    scheme = m_nCurScheme;
    return 1;
}
bool ISensorController::setParamMode(int) {
    return true;
}
int ISensorController::getParamMode(int& mode) {
    mode = m_nParamMode;
    return 1;
}
