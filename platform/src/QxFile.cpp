// The platform file object on host files (through the device root), with the simulated power
// cut of platform_sim::failFileSteps.
#include "technic/QxFile.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "sim/PlatformSim.h"
#include "technic/DeviceRoot.h"

namespace {

// Step number from which every file step fails; 0 when the power stays on.
std::atomic<int> g_failFrom{0};
std::atomic<int> g_steps{0};

// Counts one file step; false when the simulated power is gone.
bool stepSucceeds() {
    const int failFrom = g_failFrom.load();
    if (failFrom <= 0) return true;
    return g_steps.fetch_add(1) + 1 < failFrom;
}

}  // namespace

namespace platform_sim {

void failFileSteps(int n) {
    g_failFrom.store(0);
    g_steps.store(0);
    g_failFrom.store(n > 0 ? n : 0);
}

}  // namespace platform_sim

QxFile::~QxFile() {
    close();
}

bool QxFile::open(const char* name, int mode) {
    close();
    if (name == nullptr || !stepSucceeds()) return false;
    const bool writing = (mode & modeWrite) != 0;
    int flags = O_CLOEXEC;
    if (writing) {
        flags |= O_RDWR | O_CREAT;
        if ((mode & modeTruncate) != 0) flags |= O_TRUNC;
    } else {
        flags |= O_RDONLY;
    }
    const int fd = ::open(device_root::map(name).c_str(), flags, 0666);
    if (fd < 0) return false;
    m_file = fdopen(fd, writing ? "r+b" : "rb");
    if (m_file == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

INT64 QxFile::read(void* buffer, INT64 length) {
    if (m_file == nullptr || buffer == nullptr || length <= 0 || !stepSucceeds()) return 0;
    return static_cast<INT64>(fread(buffer, 1, static_cast<size_t>(length), m_file));
}

INT64 QxFile::write(const void* data, INT64 length) {
    if (m_file == nullptr || data == nullptr || length <= 0 || !stepSucceeds()) return 0;
    return static_cast<INT64>(fwrite(data, 1, static_cast<size_t>(length), m_file));
}

INT64 QxFile::getLength() {
    if (m_file == nullptr) return 0;
    fflush(m_file);
    struct stat info {};
    if (fstat(fileno(m_file), &info) != 0) return 0;
    return static_cast<INT64>(info.st_size);
}

bool QxFile::flush() {
    if (m_file == nullptr || !stepSucceeds()) return false;
    return fflush(m_file) == 0 && fsync(fileno(m_file)) == 0;
}

bool QxFile::close() {
    if (m_file == nullptr) return false;
    FILE* file = m_file;
    m_file = nullptr;
    if (!stepSucceeds()) {
        // The power went: what is still buffered never reaches the file.
        __fpurge(file);
        fclose(file);
        return false;
    }
    return fclose(file) == 0;
}

std::string QxFile::ReadOneLine(FILE* file) {
    std::string line;
    if (file == nullptr) return line;
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = getline(&buffer, &capacity, file);
    if (length > 0) line.assign(buffer, static_cast<size_t>(length));
    free(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool QxFile::rename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || !stepSucceeds()) return false;
    return ::rename(device_root::map(from).c_str(), device_root::map(to).c_str()) == 0;
}

bool QxFile::syncFolder(const char* folder) {
    if (folder == nullptr || !stepSucceeds()) return false;
    const int fd = ::open(device_root::map(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool QxFile::exists(const char* name) {
    if (name == nullptr) return false;
    // Every trace point checks the debug sign file: each thread keeps the host path of the
    // last name it checked, so a check costs the access() alone while the root stays.
    thread_local device_root::MappedPath path;
    return access(path.host(name).c_str(), F_OK) == 0;
}
