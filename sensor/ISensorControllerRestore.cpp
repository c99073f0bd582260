// Restore, flush and the last-saved parameters (placeholder definitions).
#include "ISensorController.h"

int ISensorController::flush() {
    return 0;
}
int ISensorController::restore(int) {
    return -1;
}
bool ISensorController::restoreAeMode() {
    return false;
}
bool ISensorController::resetToLastParameters() {
    return true;
}
bool ISensorController::setMirrorMode(int) {
    return false;
}
bool ISensorController::setDNMode(int) {
    return false;
}
