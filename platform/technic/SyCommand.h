// Shell command with a time limit.
#pragma once

// Runs the command with /bin/sh -c in its own process group; a command still running after
// `seconds` (none when 0 or less) is killed with its whole group. Returns the exit status, or
// -1 when it could not run, was killed or ended by a signal. Every command is recorded for
// platform_sim::shellCommands() before it runs.
int sy_system(const char* command, int seconds);
