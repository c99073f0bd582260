// The text entry points: parameter texts, id lists, all parameters, the sensor check.
#include "ISensorController.h"

int ISensorController::setParameters(const std::string&, bool) {
    return SNS_SUCCESS;
}
int ISensorController::setParameter(int, int, bool) {
    return SNS_SUCCESS;
}
bool ISensorController::getParameters(const std::string&, std::string&) {
    return false;
}
bool ISensorController::getAllParameters(std::string&) {
    return true;
}
int ISensorController::SensorCheck(std::string&) {
    return SNS_SUCCESS;
}
bool ISensorController::parseSensorParameter(const std::string&, std::vector<std::string>&) {
    return false;
}
