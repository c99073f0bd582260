// The interactive prompt: line editing, history in the device root, completion of commands
// and key names.
#pragma once
#include "Session.h"

namespace sensorctl {

// Reads and runs command lines until quit, exit or end of input (Ctrl-D). True when the last
// command ran without failure.
bool runPrompt(Session& session);

}  // namespace sensorctl
