// Stored files: the per-scheme parameter files, the version file and the whole-file reader the
// style documents use. Reads and writes go through QxFile; flushing to the medium, renames,
// removals and existence checks are the C library's, on the device paths as they stand.
#include "store/ParamFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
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

// Takes the value of each whole record whose key is the one the array holds at its position;
// a record with another key (a damaged file, or one written for another set) is not loaded and
// its entry keeps its value, with one report for the file.
void loadRecords(const sensor_debug::Operation& sns_op, const char* file_name, const KeyVal* stored,
                 u32 count, KeyVal* set) {
    u32 refused = 0;
    u32 first = 0;
    for (u32 i = 0; i < count; ++i) {
        if (stored[i].key == set[i].key) {
            set[i].value = stored[i].value;
        } else if (refused++ == 0) {
            first = i;
        }
    }
    SNS_ASSERT(refused == 0, "stored[i].key == p_pKeyVal[i].key",
               "file_name(%s) record(%u) key(%u) where the set holds key(%u): %u records not "
               "loaded\n",
               file_name, first, refused == 0 ? 0 : stored[first].key,
               refused == 0 ? 0 : set[first].key, refused);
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
    SNS_OPERATION();
    SNS_TRACE_COLOR(dbg, 37, "open file:%s\n", path);
    QxFile file;
    if (!file.open(path)) return -1;
    const INT64 count = file.read(buffer, length);
    if (count != length) return -1;
    file.close();
    return static_cast<int>(count);
}

int loadWholeFile(const char* path, char*& text) {
    const INT64 length = getFileLen(path);
    char* resized = static_cast<char*>(std::realloc(text, static_cast<size_t>(length) + 1));
    if (resized == nullptr) return -1;
    text = resized;
    std::memset(text, 0, static_cast<size_t>(length) + 1);
    return loadFromFile(path, text, length);
}

int saveToFile(char* path, char* data, INT64 file_len) {
    SNS_OPERATION();
    const Replacement result = replaceFile(path, data, file_len);
    SNS_ASSERT(result.opened, kOpenForWriteText, "file_name(%s)\n", path);
    SNS_ASSERT(result.replaced, "file_len == (nSize=file.write(data, file_len))", "file_len(%d)\n",
               static_cast<int>(file_len));
    return result.replaced ? static_cast<int>(file_len) : 0;
}

int keyValFromFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum) {
    SNS_OPERATION();
    QxFile file;
    const bool opened = file.open(file_name);
    SNS_ASSERT(opened, "file.open(file_name)", "file_name(%s)\n", file_name);
    std::vector<KeyVal> stored(p_nKeyValNum);
    const INT64 wanted = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValNum;
    const INT64 nSize = file.read(stored.data(), wanted);
    SNS_ASSERT(nSize == wanted, "nSize == sizeof(KeyVal)*p_nKeyValNum",
               "file_name(%s) nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", file_name,
               static_cast<int>(nSize), static_cast<int>(sizeof(KeyVal)),
               static_cast<int>(p_nKeyValNum));
    file.close();
    loadRecords(sns_op, file_name, stored.data(), static_cast<u32>(nSize / sizeof(KeyVal)),
                p_pKeyVal);
    return SNS_SUCCESS;
}

int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum) {
    SNS_OPERATION();
    const INT64 wanted = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValSum;
    const Replacement result = replaceFile(file_name, p_pKeyVal, wanted);
    SNS_ASSERT(result.opened, kOpenForWriteText, "file_name(%s)\n", file_name);
    SNS_ASSERT(result.replaced, "nSize == sizeof(KeyVal)*p_nKeyValSum",
               "nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n",
               static_cast<int>(result.replaced ? wanted : 0), static_cast<int>(sizeof(KeyVal)),
               static_cast<int>(p_nKeyValSum));
    return result.replaced ? SNS_SUCCESS : -1;
}

int getVersion(u32* version) {
    if (access(kVersionFile, F_OK) != 0) return -1;
    QxFile file;
    if (!file.open(kVersionFile)) return kVersionUnreadable;
    const INT64 length = file.getLength();
    const INT64 count = file.read(version, sizeof(u32));
    if (count == static_cast<INT64>(sizeof(u32))) return 0;
    // A file of 0 to 3 bytes holds no version; a longer one whose read falls short has one that
    // could not be read.
    return length < static_cast<INT64>(sizeof(u32)) ? -1 : kVersionUnreadable;
}

int setVersion(u32 version) {
    std::string path = kVersionFile;
    return saveToFile(path.data(), reinterpret_cast<char*>(&version), sizeof(u32)) > 0 ? 0 : -1;
}
