// What a channel's start could not read, per controller: the schemes whose stored file is
// there but was not read whole, or every scheme when an input the layout of the sets comes from
// (the machine information, a style document) could not be read. A set not read from its file
// holds factory values, and a set of another layout would drop the user's keys, so saving either
// would put them over the user's file.
// Internal to the library; kept in the controller's state (state/ControllerState.h).
#pragma once

#include "technic/QxTypes.h"

namespace sensor::store {

// Scheme `scheme` of `owner` was not read whole from its file, or (markRead) now is.
void markUnread(const void* owner, u32 scheme);
void markRead(const void* owner, u32 scheme);
bool isUnread(const void* owner, u32 scheme);

// The start of `owner` could not read one of its inputs: every scheme reads as unread, and no
// reload clears that, until clearUnread (the next start).
void markDegraded(const void* owner);
bool isDegraded(const void* owner);

// Every scheme of `owner` read, the start not degraded (a new start).
void clearUnread(const void* owner);

}  // namespace sensor::store
