// The device's folders at the device's own paths, for a program that hosts the library on a PC.
//
// The library uses the camera's absolute paths ("/mnt/mtd/...", "/hd1/...", "/tmp/...") as they
// stand. A host program on a PC gives the calling thread (and every thread and process it starts
// afterwards) a private mount namespace whose root is built as a sandbox builds one: a tmpfs
// root, the host's system folders bound read-only into it, the rest of the host's top folders
// bound as they are, and the device root's "mnt/mtd", "hd1" and "tmp" bound at "/mnt/mtd",
// "/hd1" and "/tmp". Nothing is created under the host's own "/mnt", "/hd1" or "/tmp".
//
// Inside, "/tmp" is the device's. The host's "/tmp" folders that lead to the working folder,
// the running program and the device root stay at their paths (bound over empty folders made
// in the device's "tmp"), so a tree that lies under the host's "/tmp" keeps working.
//
// Enter before starting any thread: the namespace is the calling thread's, and a user that is
// not root also needs a user namespace, which only a single-threaded process may enter.
#pragma once
#include <string>

namespace device_ns {

// Enters a new namespace in which `root` (a host folder) stands for the device's "/". May be
// called again, e.g. for another root; each call builds on the view the caller has. Returns an
// empty text on success, else one line saying why not (nothing changed then, or the caller's
// view is unusable and it should stop).
std::string enter(const std::string& root);

// The device root of the namespace entered last by this process, empty when none.
const std::string& root();

// A temporary device root that the namespace's binds keep busy is removed from the host's view
// by a process forked now (call it before enter): when this process ends, however it ends, or
// at removeNow() (also run at exit()), which waits until the folder is gone.
void removeWhenDone(const std::string& folder);
void removeNow();

// Removes a device root folder that does not lie under the host's /tmp, from inside the
// namespace (where the binds of the host's /tmp folders keep folders of its tmp busy); true
// when it is gone.
bool removeRoot(const std::string& folder);

}  // namespace device_ns
