// The unlocked paths of the controller's locked operations, for callers that already hold
// m_objMutex (it is not recursive); not part of the library's interface.
#pragma once
#include "ISensorController.h"

namespace sensor_controller {

// Whether init's arrays exist (not before init, not after uinit).
inline bool hasArrays(const ISensorController& c) {
    return c.m_ppUserKeyVal != nullptr && c.m_pstKeyValTmp != nullptr && c.m_pKeyCmdMap != nullptr;
}

// The KeyVal form of setParameters: the switches, the text forms, restore and the reload.
int applyParameters(ISensorController& c, KeyVal* pairs, u32 count, bool useCache);

// One scheduler pass on the thread of a caller that holds the mutex: init's own pass.
void schedulerPassHoldingLock(ISensorController& c);

}  // namespace sensor_controller
