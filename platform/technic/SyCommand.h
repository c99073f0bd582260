// Shell command with a time limit.
#pragma once

// Runs the command with /bin/sh -c; a command still running after `seconds` is killed.
// Returns the exit status, or -1 when it could not run or was killed.
int sy_system(const char* command, int seconds);
