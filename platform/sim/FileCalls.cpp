// The C library's flush, rename and unlink as the simulated power supply and medium see them.
// A program linked with the simulation library (tests, host tools) calls these in place of the
// C library's own: each counts as a file step of platform_sim::failFileSteps and
// platform_sim::cutPowerAtStep, and a flush tells the medium model what reached the medium.
// The library itself calls the C library and knows nothing of this.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Medium.h"

namespace {

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The step as the power supply allows it; a step after the power went fails as an I/O error.
bool powered(medium::Step step) {
    if (step == medium::Step::done) return true;
    errno = EIO;
    return false;
}

std::string pathOf(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace

extern "C" {

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    if (!powered(medium::fileStep())) return -1;
    const int result = real(fd);
    struct stat info {};
    if (result == 0 && fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            medium::folderFlushed(pathOf(fd));
        } else {
            medium::fileFlushed(fd);
        }
    }
    return result;
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    if (!powered(medium::fileStep())) return -1;
    if (to != nullptr) medium::nameGone(to);
    return real(from, to);
}

int unlink(const char* name) {
    static const auto real = next<int (*)(const char*)>("unlink");
    if (!powered(medium::modelStep())) return -1;
    if (name != nullptr) medium::nameGone(name);
    return real(name);
}

}  // extern "C"
