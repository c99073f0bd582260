// The platform file object. Paths are device paths (see DeviceRoot.h). After a failed open,
// read, write and getLength transfer nothing and report 0.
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
    bool flush();                                 // user buffers and the medium (fsync)
    bool close();
    FILE* getFileHandle() const { return m_file; }
    bool isOpen() const { return m_file != nullptr; }

    // The next line of the stream without its line end; empty when none.
    static std::string ReadOneLine(FILE* file);
    // rename(2) of two device paths: replaces the target in one step.
    static bool rename(const char* from, const char* to);
    // Flushes a folder's entries to the medium, so that a rename in it survives a power cut.
    static bool syncFolder(const char* folder);
    // Removes a file's name (unlink(2) of a device path).
    static bool remove(const char* name);
    // Whether a device path exists.
    static bool exists(const char* name);

  private:
    FILE* m_file = nullptr;
};
