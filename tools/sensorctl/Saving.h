// What a save of a scheme answers, in the tool's words.
#pragma once
#include <string>

#include "ISensorController.h"
#include "schemes/WindowRule.h"

namespace sensorctl {

// A scheme's window is checked by the controller's own rule, sensor::schemes::checkWindow
// (schemes/WindowRule.h): 0, 505, 506 or 507.
// A window check's or a save's result in words ("" for 0).
std::string windowProblem(int code);

// Whether the controller's flush saves a set: a user scheme is in force. With the factory set
// in force flush writes nothing and still answers 0, which the tool does not pass off as saved.
bool flushSaves(ISensorController& c);
// What the tool answers when a save finds the factory set in force.
inline constexpr const char* kNothingSaved = "nothing saved: the factory set is in force";

// Why the controller's sets may not be written over the stored files, "" when they may: the
// start could not read the machine information or a style document (no set has the stored
// layout), or, for a scheme (not -1), its own file could not be read at start.
std::string whyNotWritable(const ISensorController& c, int scheme);
// What the API answers when a set finds the factory set in force.
inline constexpr const char* kFactoryTakesNoChanges =
    "the factory set is in force and takes no changes: switch to a user scheme first "
    "(POST /api/scheme); nothing was set";

}  // namespace sensorctl
