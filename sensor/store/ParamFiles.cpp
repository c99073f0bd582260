// Stored files: the per-scheme parameter files, the version file and the whole-file reader the
// style documents use. Reads and writes go through QxFile; flushing to the medium, renames,
// removals and existence checks are the C library's, on the device paths as they stand.
#include "store/ParamFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "debug/SensorDebug.h"
#include "store/WholeFile.h"
#include "technic/QxFile.h"

SNS_DIAG_FILE(SensorFile)

// Parameter and version files are memory images of little-endian records.
static_assert(std::endian::native == std::endian::little,
              "the stored files are the memory image of little-endian records");

namespace {

constexpr const char* kOpenForWriteText =
    "file.open(file_name, QxFile::modeWrite | QxFile::modeTruncate)";

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file's buffered bytes, then everything the system holds of it, to the medium.
bool flushToMedium(QxFile& file) {
    FILE* handle = file.getFileHandle();
    return handle != nullptr && fflush(handle) == 0 && fsync(fileno(handle)) == 0;
}

// The folder's entries to the medium, so that a rename in it survives a power cut.
bool flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

// Opens `path` for writing as a file this call created: whatever stood under the name (left by
// a power cut, or a link planted where every process may write, as in /tmp) is removed first,
// and the open file must be that new, empty, singly linked regular file, so nothing is ever
// written through a link.
bool openNew(QxFile& file, const std::string& path) {
    unlink(path.c_str());
    if (!file.open(path.c_str(), QxFile::modeWrite | QxFile::modeTruncate)) return false;
    struct stat opened {};
    struct stat named {};
    const bool own = fstat(fileno(file.getFileHandle()), &opened) == 0 &&
                     lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
                     opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
                     opened.st_nlink == 1 && opened.st_size == 0;
    if (!own) file.close();
    return own;
}

struct Replacement {
    bool opened;    // the temporary file could be created
    bool replaced;  // the new content is in place under the path, flushed to the medium
};

// Replaces the file at `path` by `length` bytes of `data` so that a power cut at any moment
// leaves either the old content or the new one whole: the new content goes to "<path>.tmp" in
// the same folder, is flushed to the medium and renamed over the old file (never removed
// first), then the folder's entries are flushed so the rename itself survives. A failed step
// before the rename leaves the old file as it was and removes the temporary file when it can;
// when only the folder flush fails the new file is in place but not known to be durable, which
// counts as a failure too.
Replacement replaceFile(const char* path, const void* data, INT64 length) {
    const std::string temporary = std::string(path) + ".tmp";
    QxFile file;
    Replacement result{openNew(file, temporary), false};
    bool ok = result.opened && file.write(data, length) == length && flushToMedium(file);
    ok = file.close() && ok;
    ok = ok && ::rename(temporary.c_str(), path) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return result;
    }
    result.replaced = flushFolder(folderOf(path));
    return result;
}

constexpr sensor::debug::Operation kLoadFromFile{sns_file, "loadFromFile",
                                                 "int loadFromFile(const char*, char*, INT64)"};

// What loadFromFile found: whether the file opened, its length, and the count read.
struct FileStart {
    bool opened;
    INT64 length;
    INT64 count;
};

// loadFromFile's steps, telling apart a file that did not open, one that is short and one whose
// read fell short of its length.
FileStart readFileStart(const char* path, void* buffer, INT64 length) {
    const sensor::debug::Operation& sns_op = kLoadFromFile;
    SNS_TRACE_COLOR(dbg, 37, "open file:%s\n", path);
    QxFile file;
    if (!file.open(path)) return {false, 0, 0};
    const FileStart read{true, file.getLength(), file.read(buffer, length)};
    file.close();
    return read;
}

constexpr sensor::debug::Operation kKeyValFromFile{sns_file, "keyValFromFile",
                                                   "int keyValFromFile(char*, KeyVal*, u32)"};

// The most records a stored file is read for when its records are matched by key: far more
// than any style holds (one per row of the key map), so that a file of another layout still gives
// every key it shares with the set.
constexpr INT64 kMostStoredRecords = 4096;

// Gives each entry of the set the value of the stored record with its key, wherever the record
// sits in the file; a second record of a key fills the key's second entry, if the set has one.
// Records no entry takes (keys the set lacks) are counted; entries no record fills keep theirs.
struct Matched {
    u32 dropped = 0;       // records of keys the set does not hold (or holds fewer times)
    u32 firstDropped = 0;  // the position of the first of them in the file
};
Matched matchRecords(const KeyVal* stored, u32 records, KeyVal* set, u32 count) {
    std::vector<bool> filled(count, false);
    Matched result;
    for (u32 r = 0; r < records; ++r) {
        // A record at its own position needs no search: the usual case, a file of this layout.
        u32 entry = r;
        if (r >= count || filled[r] || set[r].key != stored[r].key) {
            entry = 0;
            while (entry < count && (filled[entry] || set[entry].key != stored[r].key)) ++entry;
        }
        if (entry == count) {
            if (result.dropped++ == 0) result.firstDropped = r;
            continue;
        }
        set[entry].value = stored[r].value;
        filled[entry] = true;
    }
    return result;
}

}  // namespace

std::string getParamFileName(int p_nCameraID, int scheme) {
    const char* stem = p_nCameraID == 2 ? "sensor-thermal" : "sensor";
    return std::string("/mnt/mtd/code/config_file/") + stem + std::to_string(scheme) + ".cfg";
}

INT64 getFileLen(const char* file_name) {
    SNS_OPERATION();
    QxFile file;
    const bool opened = file.open(file_name);
    SNS_ASSERT(opened, "file.open(file_name)", "file_name(%s)", file_name);
    return file.getLength();
}

int loadFromFile(const char* path, char* buffer, INT64 length) {
    SNS_OPERATION_IS(kLoadFromFile);
    const FileStart read = readFileStart(path, buffer, length);
    return read.opened && read.count == length ? static_cast<int>(read.count) : -1;
}

int sensor::store::loadWholeFile(const char* path, char*& text) {
    const INT64 length = getFileLen(path);
    char* resized = static_cast<char*>(std::realloc(text, static_cast<size_t>(length) + 1));
    if (resized == nullptr) return -1;
    text = resized;
    std::memset(text, 0, static_cast<size_t>(length) + 1);
    return loadFromFile(path, text, length);
}

bool sensor::store::inputCutShort(const char* path, INT64 count) {
    struct stat info {};
    if (stat(path, &info) != 0) return errno != ENOENT;
    return count < static_cast<INT64>(info.st_size);
}

int saveToFile(char* path, char* data, INT64 file_len) {
    SNS_OPERATION();
    const Replacement result = replaceFile(path, data, file_len);
    SNS_ASSERT(result.opened, kOpenForWriteText, "file_name(%s)\n", path);
    // Kept as hosts see it: a condition text, not this code's.
    SNS_ASSERT(result.replaced, "file_len == (nSize=file.write(data, file_len))", "file_len(%d)\n",
               static_cast<int>(file_len));
    return result.replaced ? static_cast<int>(file_len) : 0;
}

int keyValFromFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum) {
    SNS_OPERATION_IS(kKeyValFromFile);
    QxFile file;
    const bool opened = file.open(file_name);
    SNS_ASSERT(opened, "file.open(file_name)", "file_name(%s)\n", file_name);
    // Read whole records only: a trailing part of a record changes no entry.
    std::vector<KeyVal> stored(p_nKeyValNum);
    const INT64 wanted = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValNum;
    const INT64 nSize = file.read(stored.data(), wanted);
    SNS_ASSERT(nSize == wanted, "nSize == sizeof(KeyVal)*p_nKeyValNum",
               "file_name(%s) nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", file_name,
               static_cast<int>(nSize), static_cast<int>(sizeof(KeyVal)),
               static_cast<int>(p_nKeyValNum));
    file.close();
    const auto records = static_cast<size_t>(std::max<INT64>(nSize, 0)) / sizeof(KeyVal);
    std::memcpy(p_pKeyVal, stored.data(), records * sizeof(KeyVal));
    return SNS_SUCCESS;
}

int loadStoredSet(const char* file_name, KeyVal* set, u32 count) {
    const sensor::debug::Operation& sns_op = kKeyValFromFile;
    QxFile file;
    const bool opened = file.open(file_name);
    SNS_ASSERT(opened, "file.open(file_name)", "file_name(%s)\n", file_name);
    const INT64 length =
        std::min<INT64>(file.getLength(), kMostStoredRecords * static_cast<INT64>(sizeof(KeyVal)));
    std::vector<KeyVal> stored(static_cast<size_t>(length) / sizeof(KeyVal));
    const INT64 wanted = static_cast<INT64>(stored.size() * sizeof(KeyVal));
    const INT64 nSize = file.read(stored.data(), wanted);
    file.close();
    const bool whole = opened && nSize == wanted;
    const auto records =
        static_cast<u32>(std::max<INT64>(nSize, 0) / static_cast<INT64>(sizeof(KeyVal)));
    // Kept as hosts see it: a condition text, not this code's.
    SNS_ASSERT(records >= count, "nSize == sizeof(KeyVal)*p_nKeyValNum",
               "file_name(%s) nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", file_name,
               static_cast<int>(nSize), static_cast<int>(sizeof(KeyVal)), static_cast<int>(count));

    const Matched matched = matchRecords(stored.data(), records, set, count);
    // Kept as hosts see it: the condition of a lookup per record.
    SNS_ASSERT(matched.dropped == 0, "-1 != indexOfKey(p_pKeyVal, p_nKeyValNum, stored[i].key)",
               "file_name(%s) record(%u) key(%u) has no entry in the set: %u records not "
               "loaded\n",
               file_name, matched.firstDropped,
               matched.dropped == 0 ? 0 : stored[matched.firstDropped].key, matched.dropped);
    return whole ? SNS_SUCCESS : -1;
}

int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum) {
    SNS_OPERATION();
    const INT64 wanted = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValSum;
    const Replacement result = replaceFile(file_name, p_pKeyVal, wanted);
    SNS_ASSERT(result.opened, kOpenForWriteText, "file_name(%s)\n", file_name);
    // Kept as hosts see it: a condition text, not this code's.
    SNS_ASSERT(result.replaced, "nSize == sizeof(KeyVal)*p_nKeyValSum",
               "nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n",
               static_cast<int>(result.replaced ? wanted : 0), static_cast<int>(sizeof(KeyVal)),
               static_cast<int>(p_nKeyValSum));
    return result.replaced ? SNS_SUCCESS : -1;
}

using sensor::store::kVersionFile;
using sensor::store::kVersionUnreadable;

int getVersion(u32* version) {
    // Only "no such file" is a missing version file; any other failed check (an I/O error, no
    // descriptor left) leaves a file there that could not be read.
    if (access(kVersionFile, F_OK) != 0) return errno == ENOENT ? -1 : kVersionUnreadable;
    // Read as loadFromFile reads it, telling apart why it gave no version.
    const FileStart read = readFileStart(kVersionFile, version, sizeof(u32));
    if (!read.opened) return kVersionUnreadable;
    if (read.count == static_cast<INT64>(sizeof(u32))) return 0;
    // A file of 0 to 3 bytes holds no version; a longer one whose read falls short has one that
    // could not be read.
    return read.length < static_cast<INT64>(sizeof(u32)) ? -1 : kVersionUnreadable;
}

int setVersion(u32 version) {
    std::string path = kVersionFile;
    return saveToFile(path.data(), reinterpret_cast<char*>(&version), sizeof(u32)) > 0 ? 0 : -1;
}
