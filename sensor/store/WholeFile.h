// Reading a whole file into a heap block, shared by the style and stored-file functions
// (internal to the library).
#pragma once

#include "technic/QxTypes.h"

namespace sensor::store {

// Reads a whole file into `text`, a heap block (may be null) resized with the C allocator to
// the file's length plus one and zeroed first, so the content is always terminated. Returns the
// count loadFromFile gave: positive when the file was read.
int loadWholeFile(const char* path, char*& text);

}  // namespace sensor::store
