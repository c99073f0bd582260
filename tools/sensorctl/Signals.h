// Ending a run by a signal: the temporary device copy goes and the terminal is restored.
// SIGINT, SIGTERM and SIGHUP are taken by a thread of their own; SIGPIPE is ignored, and a
// write into a closed pipe ends the run the same way.
#pragma once
#include <csignal>
#include <functional>
#include <string>

namespace sensorctl {

// Call first in main, before any other thread starts (they inherit the blocked signals).
void handleEndingSignals();
// The folder removed when a signal ends the run; "" for none.
void removeOnSignal(const std::string& folder);
// The terminal settings restored when a signal ends the run (the prompt changes them).
void restoreTerminalOnSignal(bool on);
// While a handler is set, the first ending signal calls it on the signal thread instead of
// ending the process (sensorctl serve stops its server and returns); a later one ends it.
void onEndingSignal(std::function<void(int)> handler);
// While catching is on (the prompt), SIGINT does not end the run: it becomes an interrupt that
// the prompt and a running wait take. SIGTERM and SIGHUP still end it.
void catchInterrupt(bool on);
// Whether an interrupt is pending; takeInterrupt clears it as well.
bool interruptPending();
bool takeInterrupt();
// A descriptor that is readable while an interrupt is pending (for poll).
int interruptFd();
// Removes the folder, restores the terminal and ends the process by `signal`.
[[noreturn]] void endOnSignal(int signal);

}  // namespace sensorctl
