// What a channel's start could not read, per controller: the schemes whose stored file is
// there but was not read whole, and whether one of the start's inputs failed to read (an I/O
// error, not its content). A set not read from its file holds factory values, so saving it
// would put them over the user's file; a start short of an input has a set of another layout.
// Internal to the library; the record is kept beside the controller, keyed by it.
#pragma once

#include <string>

#include "technic/QxTypes.h"

namespace set_state {

// Scheme `scheme` of `owner` was not read whole from its file, or (markRead) now is.
void markUnread(const void* owner, u32 scheme);
void markRead(const void* owner, u32 scheme);
bool isUnread(const void* owner, u32 scheme);

// The start of `owner` could not read `input`; degradedBy gives the first such input, or an
// empty text for a start that read all of them.
void markDegraded(const void* owner, const std::string& input);
std::string degradedBy(const void* owner);

// Drops everything recorded for `owner` (a new start, or the controller's end).
void forget(const void* owner);

}  // namespace set_state
