// A private mount namespace with the device's folders at their paths: the steps a sandbox takes
// (unshare, a tmpfs root, binds, pivot_root), for the host programs of the stand-in platform.
#include "sim/DeviceNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Where the host's "/" stands while the new root is built.
constexpr const char* kOld = "/oldroot";
constexpr const char* kNew = "/newroot";

// Top folders of the host bound read-only: what programs run from, never written by them.
const std::set<std::string> kSystemFolders{"usr",   "bin",    "sbin", "lib", "lib32",
                                           "lib64", "libx32", "etc",  "opt", "boot"};
// Top folders made anew for the device.
const std::set<std::string> kDeviceFolders{"mnt", "hd1", "tmp"};

std::string device_root_in_force;
// The host's /tmp folders bound over folders of the device's tmp by the last enter.
std::set<std::string> g_keptTmp;

// The process that removes a temporary root, and the pipe whose end tells it to; the signal
// thread and the main thread may both end the run.
std::mutex g_removerMutex;
pid_t g_remover = -1;
int g_removerPipe = -1;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) {
    throw Failure(what + ": " + std::strerror(errno));
}

void check(int result, const std::string& what) {
    if (result != 0) fail(what);
}

void writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail(std::string("open ") + path);
    const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) fail(std::string("write ") + path);
}

// A user that is not root maps itself to root of a new user namespace, which grants the mounts.
void enterNamespaces() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        check(unshare(CLONE_NEWNS), "unshare of the mount namespace");
        return;
    }
    check(unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare of the user and mount namespaces");
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

void bindFolder(const std::string& from, const std::string& to, bool readOnly) {
    check(mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr), "bind " + from);
    if (readOnly) {
        // Adding the read-only flag is allowed on any bind, also one locked by a user namespace.
        check(
            mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_REC, nullptr),
            "read-only " + to);
    }
}

// Binds `from` (any kind of entry) at `to`, creating what the bind needs there: a folder, an
// empty file, or the same link.
void bindEntry(const std::string& from, const std::string& to, bool readOnly) {
    struct stat info {};
    if (lstat(from.c_str(), &info) != 0) return;
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(from, error);
        if (!error) fs::create_symlink(target, to, error);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        std::error_code error;
        fs::create_directories(to, error);
    } else {
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    bindFolder(from, to, readOnly);
}

// The host's top folders, bound into the new root; system folders read-only.
void bindHost() {
    for (const auto& entry : fs::directory_iterator(kOld)) {
        const std::string name = entry.path().filename().string();
        if (kDeviceFolders.count(name) != 0) continue;
        bindEntry(std::string(kOld) + "/" + name, std::string(kNew) + "/" + name,
                  kSystemFolders.count(name) != 0);
    }
}

// The first folder below "/tmp" on the way to `path`, when it lies under "/tmp".
std::string tmpEntryOf(const std::string& path) {
    const std::string prefix = "/tmp/";
    if (path.compare(0, prefix.size(), prefix) != 0) return {};
    const size_t end = path.find('/', prefix.size());
    return path.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
}

// The device's folders: its "mnt/mtd", "hd1" and "tmp", each where the root has it (an empty
// folder of the new root where it has not); the host's other "/mnt" entries beside "mtd".
void bindDevice(const std::string& root, const std::set<std::string>& keptTmp) {
    const std::string mnt = std::string(kNew) + "/mnt";
    check(mkdir(mnt.c_str(), 0755), "mkdir /mnt");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(std::string(kOld) + "/mnt", error)) {
        const std::string name = entry.path().filename().string();
        if (name != "mtd") bindEntry(entry.path().string(), mnt + "/" + name, false);
    }
    for (const char* folder : {"/mnt/mtd", "/hd1", "/tmp"}) {
        const std::string at = std::string(kNew) + folder;
        if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) fail(std::string("mkdir ") + folder);
        const std::string from = std::string(kOld) + root + folder;
        if (fs::is_directory(from, error)) bindFolder(from, at, false);
    }
    for (const std::string& name : keptTmp) {
        bindEntry(std::string(kOld) + "/tmp/" + name, std::string(kNew) + "/tmp/" + name, false);
    }
}

void build(const std::string& root, const std::set<std::string>& keptTmp) {
    enterNamespaces();
    // Nothing done here may reach the host's namespace.
    check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "private /");
    // The tmpfs over /tmp becomes the root: the host's "/" then stands at /oldroot, its /tmp
    // unchanged there.
    check(mount("tmpfs", "/tmp", "tmpfs", MS_NODEV | MS_NOSUID, "mode=0755"), "tmpfs root");
    check(mkdir("/tmp/newroot", 0755), "mkdir newroot");
    check(mount("/tmp/newroot", "/tmp/newroot", nullptr, MS_BIND | MS_REC, nullptr),
          "bind newroot");
    check(mkdir("/tmp/oldroot", 0755), "mkdir oldroot");
    check(static_cast<int>(syscall(SYS_pivot_root, "/tmp", "/tmp/oldroot")), "pivot_root");
    check(chdir("/"), "chdir /");

    bindHost();
    bindDevice(root, keptTmp);

    check(umount2(kOld, MNT_DETACH), "umount oldroot");
    check(chdir(kNew), "chdir newroot");
    check(static_cast<int>(syscall(SYS_pivot_root, ".", ".")), "pivot_root newroot");
    check(umount2(".", MNT_DETACH), "umount the tmpfs root");
    check(chdir("/"), "chdir /");
}

}  // namespace

namespace device_ns {

std::string enter(const std::string& rootIn) {
    std::error_code error;
    const fs::path root = fs::canonical(rootIn, error);
    if (error || !fs::is_directory(root)) {
        return "the device root " + rootIn + " is not a folder";
    }
    const std::string cwd = fs::current_path(error).string();
    const std::string program = fs::read_symlink("/proc/self/exe", error).string();
    std::set<std::string> keptTmp;
    for (const std::string& path : {cwd, program, root.string()}) {
        const std::string entry = tmpEntryOf(path);
        if (!entry.empty()) keptTmp.insert(entry);
    }
    try {
        build(root.string(), keptTmp);
    } catch (const Failure& failure) {
        return std::string("cannot put the device at its paths in a private mount namespace (") +
               failure.what() + ")";
    }
    if (chdir(cwd.c_str()) != 0 && chdir("/") != 0) return "no working folder";
    device_root_in_force = root.string();
    g_keptTmp = keptTmp;
    return {};
}

const std::string& root() {
    return device_root_in_force;
}

void removeWhenDone(const std::string& folder) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ends[1]);
        // Only this thread was copied: wait for the pipe's end, then remove, nothing else.
        char byte = 0;
        while (::read(ends[0], &byte, 1) > 0 || errno == EINTR) {
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        _exit(0);
    }
    ::close(ends[0]);
    if (pid < 0) {
        ::close(ends[1]);
        return;
    }
    const std::lock_guard<std::mutex> lock(g_removerMutex);
    g_remover = pid;
    g_removerPipe = ends[1];
    // A run that ends through exit() sees the folder gone before it has ended.
    std::atexit(removeNow);
}

void removeNow() {
    const std::lock_guard<std::mutex> lock(g_removerMutex);
    if (g_remover < 0) return;
    ::close(g_removerPipe);
    while (waitpid(g_remover, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_remover = -1;
    g_removerPipe = -1;
}

bool removeRoot(const std::string& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        // In a copy of this namespace, without the binds of the host's /tmp folders: the
        // folders under the device's tmp they stand on are then no mount points here, and go.
        bool removed = unshare(CLONE_NEWNS) == 0 &&
                       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        for (const std::string& name : g_keptTmp) {
            umount2(("/tmp/" + name).c_str(), MNT_DETACH);
        }
        std::error_code error;
        fs::remove_all(folder, error);
        _exit(removed && !error ? 0 : 1);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace device_ns
