// The simulated power supply and flash medium behind the file object, the shell command and the
// C library's flush, rename and unlink (internal to the simulation library). See
// platform_sim::failFileSteps and platform_sim::cutPowerAtStep.
#pragma once
#include <cstdio>
#include <string>

#include "technic/QxTypes.h"

namespace medium {

enum class Step {
    done,  // the power is on: the step runs
    cut,   // the power goes at this very step: it fails
    dead,  // the power went earlier: the step fails
};

// One step of the file object (open, read, write, flush, rename, close, folder flush).
Step fileStep();
// A step that only the medium model counts and stops (a removed name, a shell command); under
// failFileSteps it always runs.
Step modelStep();

// Under the medium model: the open file was created by this open (a new file, whatever inode
// number the host gave it).
void fileCreated(int fd);
// Under the medium model: the file's bytes as they stand now reach the medium.
void fileFlushed(int fd);
// Under the medium model: the folder's names as they stand now reach the medium.
void folderFlushed(const std::string& hostFolder);
// Under the medium model: the name is about to be removed or renamed over.
void nameGone(const char* path);
// A write cut at its step; under the medium model it may leave its first bytes on the medium.
void keepTorn(FILE* file, const void* data, INT64 length);

}  // namespace medium
