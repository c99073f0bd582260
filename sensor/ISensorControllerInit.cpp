// Channel life cycle: initialisation, tear-down and full reset.
#include "ISensorController.h"

bool ISensorController::init(const ModuleConfigure&) { return true; }

void ISensorController::uinit() {}

bool ISensorController::resetParameters() { return true; }
