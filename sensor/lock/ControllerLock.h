// The controller mutex as the library's operations take it (internal).
//
// The controller makes its calls to the host's video-stream module (notifySensorParam from the
// handlers, getAVStreamParams from init) with the mutex held, and a module may call back into
// the controller from them. The mutex is not recursive, so such a call would wait for its own
// thread for ever. Instead an operation entered again on the thread that holds the mutex does
// not wait: a read answers from the state as it stands (the thread's own operation is the only
// one running), a change does nothing and returns its failure value with one assertion report.
// The calls themselves stay under the mutex: a notification sits between the ISP calls of one
// set, and the stream query between init's steps; releasing the mutex there would let another
// host thread run on a half-applied set or a half-built channel.
#pragma once

#include "debug/SensorDebug.h"
#include "technic/QxMutex.h"

namespace sensor::lock {

enum class Access {
    read,    // answers also when entered again on the thread that holds the mutex
    change,  // refused when entered again on the thread that holds the mutex
};

// Whether the calling thread holds this mutex through a lock of this file.
bool heldByThisThread(const QxMutex& mutex);

// Holds the mutex for one operation, or, when the calling thread holds it already, takes
// nothing: a read then goes on, a change is refused (reported at `line` of the operation).
class ControllerLock {
  public:
    // A refusal is reported as an assertion of `function` at `line` of `file` (the trace names).
    ControllerLock(QxMutex& mutex, Access access, const char* file, const char* function, int line);
    ~ControllerLock();
    ControllerLock(const ControllerLock&) = delete;
    ControllerLock& operator=(const ControllerLock&) = delete;

    // A change entered again: the operation does nothing and returns its failure value.
    bool refused() const { return m_refused; }

  private:
    QxMutex& m_mutex;
    bool m_locked = false;
    bool m_refused = false;
};

// Records, for its lifetime, that the calling thread holds a mutex it took by other means (the
// scheduler's pass takes it only when it is free), so that operations entered again from that
// thread's calls answer as under a ControllerLock.
class HeldHere {
  public:
    explicit HeldHere(const QxMutex& mutex);
    ~HeldHere();
    HeldHere(const HeldHere&) = delete;
    HeldHere& operator=(const HeldHere&) = delete;

  private:
    const QxMutex& m_mutex;
};

}  // namespace sensor::lock
