// The interactive prompt: line editing, history in the device root, completion of commands
// and key names.
#pragma once
#include <vector>

#include "Session.h"

namespace sensorctl {

// A key of the prompt and what it does there (the manual page lists them).
struct PromptKey {
    const char* keys;
    const char* action;
};
const std::vector<PromptKey>& promptKeys();

// The history file of a device, kept between runs of the prompt.
constexpr const char* kHistoryFile = "sensorctl_history";

// Reads and runs command lines until quit, exit or end of input (Ctrl-D). True when the last
// command ran without failure.
bool runPrompt(Session& session);

}  // namespace sensorctl
