// Lens, exposure and illumination operations (placeholder definitions).
#include "ISensorController.h"

int ISensorController::focusFar() {
    return 0;
}
int ISensorController::focusNear() {
    return 0;
}
int ISensorController::irisUp() {
    return 0;
}
int ISensorController::irisDown() {
    return 0;
}
int ISensorController::zoomIn() {
    return 0;
}
int ISensorController::zoomOut() {
    return 0;
}
int ISensorController::setZoomValue(int) {
    return 0;
}
int ISensorController::getZoomValue(int&, int&) {
    return 0;
}
int ISensorController::setPTZRunState(int) {
    return 0;
}
int ISensorController::setFocusValue(int) {
    return 0;
}
int ISensorController::getFocusValue(int&) {
    return 0;
}
int ISensorController::setFocusMode(int) {
    return 0;
}
int ISensorController::getFocusMode(int&) {
    return 0;
}
int ISensorController::getAFStatistic(unsigned&) {
    return 0;
}
int ISensorController::getWDR(int&) {
    return 0;
}
int ISensorController::getIRSwitch(int&) {
    return 0;
}
int ISensorController::getWhiteSwitch(int&) {
    return 0;
}
int ISensorController::getWhiteMode(int&) {
    return 0;
}
int ISensorController::getIrisValue(int&) {
    return 0;
}
int ISensorController::setIrisValue(int) {
    return 0;
}
int ISensorController::getCameraVerInf(std::string&) {
    return 0;
}
int ISensorController::setWhiteMode(int) {
    return 0;
}
int ISensorController::setIRSwitch(int) {
    return 0;
}
int ISensorController::setWhiteSwitch(int) {
    return 0;
}
int ISensorController::getShutterValue(int&) {
    return 0;
}
int ISensorController::setShutterValue(int) {
    return 0;
}
int ISensorController::shutterUp() {
    return 0;
}
int ISensorController::shutterDown() {
    return 0;
}
