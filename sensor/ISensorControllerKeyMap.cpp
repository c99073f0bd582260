// The key-command map and the generic dispatch to the ISP.
#include "ISensorController.h"

void ISensorController::buildKeyCmdMap() {}

int ISensorController::findFromKeyCmdMap(const keycmd*, u32, keycmd&) {
    return -1;
}

int ISensorController::doIaCmd(u32, u32, void*) {
    return 0;
}

int ISensorController::doIaCmd_User(u32, u32, void*) {
    return 0;
}
