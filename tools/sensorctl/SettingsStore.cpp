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

// What an existence check found: only "no such file" says a name is not there; any other
// failure (an I/O error, no descriptor left) leaves it unknown.
enum class Presence { there, missing, unknown };

Presence presence(const std::string& path) {
    if (access(path.c_str(), F_OK) == 0) return Presence::there;
    return errno == ENOENT ? Presence::missing : Presence::unknown;
}

// Removes the name; false when it may still be there. A name that was not there is removed.
bool removeName(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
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

// Removes what an undecided import left beside the files of the schemes, and a commit record
// that was being written (its temporary file, never renamed into place). False when a name
// could not be checked or removed: it is left for a later start.
bool dropStaged(int channel) {
    bool ok = true;
    std::vector<std::string> left = {importRecordName(channel) + ".tmp"};
    for (int scheme = 0;; ++scheme) {
        const std::string file = getParamFileName(channel, scheme);
        const Presence schemeFile = presence(file);
        if (schemeFile == Presence::missing) break;
        if (schemeFile == Presence::unknown) {
            ok = false;
            break;
        }
        left.push_back(staged(file));
        left.push_back(staged(file) + ".tmp");
    }
    bool removed = false;
    for (const std::string& name : left) {
        const Presence found = presence(name);
        if (found == Presence::missing) continue;
        const bool gone = removeName(name);
        removed = removed || gone;
        ok = ok && gone;
    }
    return (!removed || flushFolder()) && ok;
}

bool finishInterruptedImport(int channel) {
    const std::string record = importRecordName(channel);
    const Presence found = presence(record);
    // A record that may be there decides the import: nothing staged is removed on a guess.
    if (found == Presence::unknown) return false;
    if (found == Presence::missing) return dropStaged(channel);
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
        if (unlink(record.c_str()) == 0) {
            return flushFolder() ? StoreResult::unchanged : StoreResult::decided;
        }
        return errno == ENOENT ? StoreResult::unchanged : StoreResult::decided;
    }
    return renameStaged(channel, schemes) && dropRecord(record) ? StoreResult::written
                                                                : StoreResult::decided;
}

}  // namespace sensorctl
