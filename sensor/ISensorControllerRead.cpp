// Reading single parameters: from the cache of the scheme in force, else from the ISP.
#include "ISensorController.h"

bool ISensorController::getParameter(int, int&) {
    return false;
}
bool ISensorController::getDNMode(int&) {
    return true;
}
bool ISensorController::getBeaway(int&) {
    return false;
}
bool ISensorController::getMirrorValue(int&) {
    return false;
}
