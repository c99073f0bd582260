// Reading a whole file into a heap block, shared by the style and stored-file functions
// (internal to the library).
#pragma once

#include "technic/QxTypes.h"

namespace sensor::store {

// Reads a whole file into `text`, a heap block (may be null) resized with the C allocator to
// the file's length plus one and zeroed first, so the content is always terminated. Returns the
// count loadFromFile gave: positive when the file was read.
int loadWholeFile(const char* path, char*& text);

// Whether a file a start reads, which gave `count` bytes (less than nothing when it did not
// open), was cut short by the medium (an I/O error, no descriptor left) rather than by what it
// holds: it is there, or cannot be checked (only "no such file" says it is not), and holds more
// than was read. A missing file and an empty one read whole are what they are.
bool inputCutShort(const char* path, INT64 count);

}  // namespace sensor::store
