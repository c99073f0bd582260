#include "SettingsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "store/ParamFiles.h"
#include "technic/QxFile.h"

namespace sensorctl {

namespace {

const char* const kFolder = "/mnt/mtd/code/config_file";

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The folder's entries to the medium, so that its renames and removals survive a power cut.
bool flushFolder() {
    const int fd = ::open(kFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

std::string staged(const std::string& file) {
    return file + ".import";
}

// The scheme numbers the record lists, one a line.
bool readRecord(const std::string& record, std::vector<int>& schemes) {
    QxFile file;
    if (!file.open(record.c_str())) return false;
    const INT64 length = file.getLength();
    std::string text(static_cast<size_t>(length), '\0');
    if (file.read(text.data(), length) != length) return false;
    std::istringstream lines(text);
    for (int scheme = 0; lines >> scheme;) schemes.push_back(scheme);
    return true;
}

// Renames every staged file over its target, then flushes the folder. A staged file that is not
// there (and only that: "no such file") was renamed by an earlier, interrupted run.
bool renameStaged(int channel, const std::vector<int>& schemes) {
    bool ok = true;
    for (int scheme : schemes) {
        const std::string file = getParamFileName(channel, scheme);
        if (::rename(staged(file).c_str(), file.c_str()) != 0 && errno != ENOENT) ok = false;
    }
    return flushFolder() && ok;
}

bool dropRecord(const std::string& record) {
    return unlink(record.c_str()) == 0 && flushFolder();
}

}  // namespace

std::string importRecordName(int channel) {
    std::string stem = getParamFileName(channel, 0);
    stem.resize(stem.size() - std::string("0.cfg").size());
    return stem + "-import.commit";
}

// Removes what an undecided import left beside the files of the schemes.
bool dropStaged(int channel) {
    bool removed = false;
    for (int scheme = 0;; ++scheme) {
        const std::string file = getParamFileName(channel, scheme);
        if (!exists(file)) break;
        for (const std::string& left : {staged(file), staged(file) + ".tmp"}) {
            if (exists(left)) removed = unlink(left.c_str()) == 0 || removed;
        }
    }
    return !removed || flushFolder();
}

bool finishInterruptedImport(int channel) {
    const std::string record = importRecordName(channel);
    if (!exists(record)) return dropStaged(channel);
    std::vector<int> schemes;
    // A record is replaced atomically: one that is there but cannot be read is left for later.
    if (!readRecord(record, schemes)) return false;
    return renameStaged(channel, schemes) && dropRecord(record);
}

StoreResult replaceSchemeFiles(int channel, const std::vector<SchemeSet>& sets) {
    if (!finishInterruptedImport(channel)) return StoreResult::unchanged;
    if (sets.empty()) return StoreResult::written;
    std::string list;
    std::vector<int> schemes;
    for (const auto& [scheme, set] : sets) {
        // The library's file functions take writable buffers (they only read them).
        std::string file = staged(getParamFileName(channel, scheme));
        std::vector<KeyVal> records = set;
        if (keyValToFile(file.data(), records.data(), static_cast<u32>(records.size())) != 0) {
            return StoreResult::unchanged;
        }
        list += std::to_string(scheme) + "\n";
        schemes.push_back(scheme);
    }
    std::string record = importRecordName(channel);
    if (saveToFile(record.data(), list.data(), static_cast<INT64>(list.size())) <= 0) {
        // A record renamed into place before a later step failed would still decide the change.
        if (exists(record) && !dropRecord(record)) return StoreResult::decided;
        return StoreResult::unchanged;
    }
    return renameStaged(channel, schemes) && dropRecord(record) ? StoreResult::written
                                                                : StoreResult::decided;
}

}  // namespace sensorctl
