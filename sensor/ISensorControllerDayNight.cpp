// Day/night handlers: the ISP takes each group of settings as one record.
#include "ISensorController.h"

int ISensorController::doDNThr(u32, u32, void*) {
    return 0;
}
int ISensorController::doDNTime(u32, u32, void*) {
    return 0;
}
