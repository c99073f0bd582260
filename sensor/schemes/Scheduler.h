// The scheduler pass for a caller that already holds m_objMutex (internal).
#pragma once

#include "ISensorController.h"

namespace sensor::schemes {

// One scheduler pass on the thread of a caller that holds the mutex: init's own pass.
void schedulerPassHoldingLock(ISensorController& c);

}  // namespace sensor::schemes
