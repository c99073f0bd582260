// Parameter application: the one path by which values reach the ISP.
#include "ISensorController.h"

int ISensorController::setParameters(KeyVal*, u32, bool) {
    return 0;
}
