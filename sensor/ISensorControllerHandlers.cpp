// Handlers that also inform the video-stream module, and the execution-status query.
#include "ISensorController.h"

int ISensorController::notifyToVideo(int, int) {
    return 0;
}
int ISensorController::doHwdr(u32, u32, void*) {
    return 0;
}
int ISensorController::doImageAdjust(u32, u32, void*) {
    return 0;
}
int ISensorController::doDIS(u32, u32, void*) {
    return 0;
}
int ISensorController::doIaCmd_PanoTuning(u32, u32, void*) {
    return 0;
}
int ISensorController::getCmdExecStatus(int, int&) {
    return 0;
}
int ISensorController::doMirror(u32, u32, void*) {
    return 0;
}
int ISensorController::doBeaway(u32, u32, void*) {
    return 0;
}
