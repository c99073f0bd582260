// The simulated power supply and flash medium. The host's files stand for what the process
// sees (the page cache); the model keeps beside them what has reached the medium: per file (by
// inode) the bytes of its last flush, per folder the names of its last flush. A reboot makes
// the device's folders hold only that.
#include "Medium.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "ProcessSimulation.h"
#include "sim/PlatformSim.h"

namespace fs = std::filesystem;

namespace {

struct Medium {
    std::mutex mutex;
    int failFrom = 0;  // the step at which the power goes; 0 when it stays on
    int steps = 0;     // steps counted since the control was set
    bool model = false;
    INT64 tornBytes = 0;
    bool cutWrite = false;  // the cut fell on a write
    // Files are told apart by an id of the model: the host may give a new file the inode
    // number of one removed, while the medium still holds the removed one under its name.
    std::map<ino_t, int> fileOf;  // host inode -> file
    int nextFile = 0;
    std::map<int, std::string> bytes;                         // file contents on the medium
    std::map<std::string, std::map<std::string, int>> names;  // folder -> name -> file

    int file(ino_t inode) {
        const auto found = fileOf.find(inode);
        return found != fileOf.end() ? found->second : (fileOf[inode] = ++nextFile);
    }
};

Medium& state() {
    static Medium m;
    return m;
}

std::string key(const fs::path& folder) {
    return folder.lexically_normal().string();
}

bool readWhole(const fs::path& file, std::string& content) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The regular files of a folder as they stand: name -> host inode.
std::map<std::string, ino_t> filesOf(const fs::path& folder) {
    std::map<std::string, ino_t> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        struct stat info {};
        if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            files[entry.path().filename().string()] = info.st_ino;
        }
    }
    return files;
}

// The device's flash partitions; its /tmp is memory, which a power cut empties anyway.
constexpr const char* kFlashFolders[] = {"/mnt/mtd", "/hd1"};

// Everything on the device's flash counts as on the medium when the model starts.
void snapshot(Medium& m) {
    m.bytes.clear();
    m.names.clear();
    m.fileOf.clear();
    std::error_code error;
    std::vector<fs::path> folders;
    for (const char* flash : kFlashFolders) {
        if (!fs::is_directory(flash, error)) continue;
        folders.emplace_back(flash);
        for (const auto& entry : fs::recursive_directory_iterator(flash, error)) {
            if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
        }
    }
    for (const fs::path& folder : folders) {
        auto& files = m.names[key(folder)];
        for (const auto& [name, inode] : filesOf(folder)) {
            files[name] = m.file(inode);
            readWhole(folder / name, m.bytes[files[name]]);
        }
    }
}

// The device root afterwards holds what reached the medium, and nothing else.
void restore(const Medium& m) {
    for (const auto& [folder, files] : m.names) {
        for (const auto& [name, inode] : filesOf(folder)) {
            if (files.count(name) == 0) fs::remove(fs::path(folder) / name);
        }
        for (const auto& [name, id] : files) {
            const auto found = m.bytes.find(id);
            const std::string& wanted = found != m.bytes.end() ? found->second : std::string();
            std::string now;
            if (readWhole(fs::path(folder) / name, now) && now == wanted) continue;
            std::ofstream out(fs::path(folder) / name, std::ios::binary | std::ios::trunc);
            out.write(wanted.data(), static_cast<std::streamsize>(wanted.size()));
        }
    }
}

medium::Step count(Medium& m) {
    if (m.failFrom <= 0) return medium::Step::done;
    const int step = ++m.steps;
    if (step < m.failFrom) return medium::Step::done;
    return step == m.failFrom ? medium::Step::cut : medium::Step::dead;
}

bool contentOf(int fd, std::string& content) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    content.resize(static_cast<size_t>(info.st_size));
    return pread(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
}

ino_t inodeOf(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_ino : 0;
}

}  // namespace

namespace medium {

Step fileStep() {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    return count(m);
}

Step modelStep() {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.model ? count(m) : Step::done;
}

void fileFlushed(int fd) {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!m.model) return;
    std::string content;
    if (contentOf(fd, content)) m.bytes[m.file(inodeOf(fd))] = std::move(content);
}

void fileCreated(int fd) {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.model) m.fileOf[inodeOf(fd)] = ++m.nextFile;
}

void folderFlushed(const std::string& hostFolder) {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!m.model) return;
    auto& files = m.names[key(hostFolder)];
    files.clear();
    // A name that reaches the medium before its file's bytes names an empty file.
    for (const auto& [name, inode] : filesOf(hostFolder)) {
        files[name] = m.file(inode);
        m.bytes.try_emplace(files[name]);
    }
}

void nameGone(const char* path) {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    struct stat info {};
    // The host may give the inode number to a new file; the medium still knows the old one by
    // its model id under the names it had.
    if (m.model && lstat(path, &info) == 0 && info.st_nlink <= 1) m.fileOf.erase(info.st_ino);
}

void keepTorn(FILE* file, const void* data, INT64 length) {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.cutWrite = true;
    if (!m.model || m.tornBytes <= 0) return;
    fflush(file);
    const long position = ftell(file);
    std::string content;
    if (position < 0 || !contentOf(fileno(file), content)) return;
    const size_t kept = static_cast<size_t>(std::min(m.tornBytes, length));
    const size_t at = static_cast<size_t>(position);
    if (content.size() < at + kept) content.resize(at + kept);
    content.replace(at, kept, static_cast<const char*>(data), kept);
    m.bytes[m.file(inodeOf(fileno(file)))] = std::move(content);
}

}  // namespace medium

namespace platform_sim {

bool ProcessSimulation::fileStep() {
    return medium::fileStep() == medium::Step::done;
}

bool ProcessSimulation::fileWrite(FILE* file, const void* data, INT64 length) {
    const medium::Step step = medium::fileStep();
    if (step == medium::Step::cut) medium::keepTorn(file, data, length);
    return step == medium::Step::done;
}

void ProcessSimulation::fileCreated(int fd) {
    medium::fileCreated(fd);
}

void failFileSteps(int n) {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.model = false;
    m.steps = 0;
    m.failFrom = n > 0 ? n : 0;
}

void cutPowerAtStep(int n, INT64 tornBytes) {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    snapshot(m);
    m.model = true;
    m.tornBytes = tornBytes;
    m.cutWrite = false;
    m.steps = 0;
    m.failFrom = n > 0 ? n : 0;
}

bool powerWasCut() {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.failFrom > 0 && m.steps >= m.failFrom;
}

bool powerCutAWrite() {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.cutWrite;
}

void reboot() {
    Medium& m = state();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.model) restore(m);
    m.model = false;
    m.bytes.clear();
    m.names.clear();
    m.fileOf.clear();
    m.steps = 0;
    m.failFrom = 0;
}

}  // namespace platform_sim
