// The platform file object on the files at their device paths. Under a simulation its steps
// meet the simulated power cut and medium (platform_sim::failFileSteps, cutPowerAtStep).
#include "technic/QxFile.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "SimulationHook.h"

namespace {

// One file step; false when the simulated power is gone.
bool stepSucceeds() {
    platform_hook::Simulation* simulation = platform_hook::current();
    return simulation == nullptr || simulation->fileStep();
}

}  // namespace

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
        if ((mode & modeNew) != 0) flags |= O_EXCL;
    } else {
        flags |= O_RDONLY;
    }
    const bool creating = writing && access(name, F_OK) != 0;
    const int fd = ::open(name, flags, 0666);
    if (fd < 0) return false;
    platform_hook::Simulation* simulation = platform_hook::current();
    if (creating && simulation != nullptr) simulation->fileCreated(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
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
    if (m_file == nullptr || data == nullptr || length <= 0) return 0;
    platform_hook::Simulation* simulation = platform_hook::current();
    if (simulation != nullptr && !simulation->fileWrite(m_file, data, length)) return 0;
    return static_cast<INT64>(fwrite(data, 1, static_cast<size_t>(length), m_file));
}

INT64 QxFile::getLength() {
    if (m_file == nullptr) return 0;
    fflush(m_file);
    struct stat info {};
    if (fstat(fileno(m_file), &info) != 0) return 0;
    return static_cast<INT64>(info.st_size);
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
