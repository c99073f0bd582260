// The parameter engine's unlocked path, for callers inside the library that hold m_objMutex
// (it is not recursive); not part of the library's interface.
#pragma once

#include "ISensorController.h"

namespace sensor::params {

// Whether init's arrays exist (not before init, not after uinit).
inline bool hasArrays(const ISensorController& c) {
    return c.m_ppUserKeyVal != nullptr && c.m_pstKeyValTmp != nullptr && c.m_pKeyCmdMap != nullptr;
}

// The KeyVal form of setParameters, reporting as it: the switches, the text forms, restore and
// the reload.
int applyParameters(ISensorController& c, KeyVal* pairs, u32 count, bool useCache);

}  // namespace sensor::params
