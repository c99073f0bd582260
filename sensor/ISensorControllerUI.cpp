// Documents for the host's user interface and the ranges of four parameters.
#include "ISensorController.h"

std::string ISensorController::getUIStyleFile() {
    return {};
}
std::string ISensorController::getUILanguageFile(int) {
    return {};
}
std::string ISensorController::getUICommonFile(int) {
    return {};
}
bool ISensorController::getSensorParamRange(int, int&, std::string&) {
    return false;
}
