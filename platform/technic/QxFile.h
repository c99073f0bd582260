// The platform file object on device paths, used as they stand. After a failed open, read,
// write and getLength transfer nothing and report 0. Flushing to the medium, renames, removals
// and existence checks are the C library's (fsync, rename, unlink, access), as on the camera.
#pragma once
#include <cstdio>
#include <string>

#include "technic/QxTypes.h"

class QxFile {
  public:
    enum { modeRead = 1, modeWrite = 2, modeTruncate = 64, modeNew = 128 };

    QxFile() = default;
    ~QxFile();
    QxFile(const QxFile&) = delete;
    QxFile& operator=(const QxFile&) = delete;

    // modeRead: read an existing file. modeWrite: write, creating a missing file;
    // with modeTruncate the file is emptied first; with modeNew the open fails when the name
    // exists (also as a link), so only a file this call created is written. Only a regular
    // file opens (not a folder).
    bool open(const char* name, int mode = modeRead);
    INT64 read(void* buffer, INT64 length);       // bytes read
    INT64 write(const void* data, INT64 length);  // bytes written
    INT64 getLength();                            // 0 when not open
    bool close();
    FILE* getFileHandle() const { return m_file; }
    bool isOpen() const { return m_file != nullptr; }

    // The next line of the stream without its line end; empty when none.
    static std::string ReadOneLine(FILE* file);

  private:
    FILE* m_file = nullptr;
};
