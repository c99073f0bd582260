// Appending logger with rotation by size: when an entry would grow the file past maxBytes the
// file is moved to "<path>.1" (older ones to .2, ...), keeping at most `files` files in all.
#pragma once
#include <string>

#include "technic/QxTypes.h"

class QxLogger {
  public:
    bool init(const char* path, u32 maxBytes, u32 files);
    // One entry per call: "<local time> <tag> <text>", a line end added when text has none.
    bool writeLog(const char* tag, const char* text);

  private:
    std::string m_path;
    u32 m_maxBytes = 0;
    u32 m_files = 1;
};
