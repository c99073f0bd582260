// Shell command with a time limit.
#pragma once

// Runs the command with /bin/sh -c in its own process group; a command still running after
// `seconds` (none when 0 or less) is killed with its whole group. Returns the exit status, or
// -1 when it could not run, was killed or ended by a signal. A simulation linked into the
// program records every command before it runs (platform_sim::shellCommands()).
int sy_system(const char* command, int seconds);
