// Helpers shared by the file, style and factory functions (internal to the library).
#pragma once

#include "technic/QxTypes.h"

// Reads a whole file into `text`, a heap block (may be null) resized with the C allocator to
// the file's length plus one and zeroed first, so the content is always terminated. Returns the
// count loadFromFile gave: positive when the file was read.
int loadWholeFile(const char* path, char*& text);

// The version file of the parameter files' layout.
inline constexpr const char* kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";

// getVersion's result when the version file exists but cannot be opened or read (no descriptor
// left, an I/O error, a folder in its place), or its existence check fails other than with "no
// such file": unlike a missing or short file, not a mismatch.
constexpr int kVersionUnreadable = -2;
