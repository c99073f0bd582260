// What a channel's start could not read, per controller: the schemes whose stored file is
// there but was not read whole. A set not read from its file holds factory values, so saving it
// would put them over the user's file.
// Internal to the library; kept in the controller's state (state/ControllerState.h).
#pragma once

#include "technic/QxTypes.h"

namespace sensor::store {

// Scheme `scheme` of `owner` was not read whole from its file, or (markRead) now is.
void markUnread(const void* owner, u32 scheme);
void markRead(const void* owner, u32 scheme);
bool isUnread(const void* owner, u32 scheme);

// Every scheme of `owner` read (a new start).
void clearUnread(const void* owner);

}  // namespace sensor::store
