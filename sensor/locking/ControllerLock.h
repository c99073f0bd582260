// The controller mutex as the library takes it. The platform's mutex has no try-lock, so the
// worker's pass is kept out of the host's locked operations by a claim beside the mutex: a host
// operation claims the controller before it waits for the mutex and withdraws its claim once it
// released it; a pass claims the controller only while no host operation has, and then takes the
// mutex, which no host operation can hold at that moment; a host operation that comes while a
// pass holds its claim waits for the pass to end before it takes the mutex. A pass therefore
// never waits for a host operation, and a host operation that stops the worker (uinit) can join
// the running pass.
// Internal to the library.
#pragma once

#include "ISensorController.h"

namespace sensor_lock {

// Holds m_objMutex for a host operation (scoped).
class HostLock {
  public:
    HostLock(ISensorController& c, const char* file, int line);
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

  private:
    ISensorController& m_c;
    const char* m_file;
    int m_line;
};

// Holds m_objMutex for a scheduler pass when no host operation has claimed the controller;
// locked() says whether it does.
class PassLock {
  public:
    explicit PassLock(ISensorController& c);
    ~PassLock();
    PassLock(const PassLock&) = delete;
    PassLock& operator=(const PassLock&) = delete;
    bool locked() const { return m_locked; }

  private:
    ISensorController& m_c;
    bool m_locked;
};

// A controller's claim lives from its construction to its destruction.
void registerController(const ISensorController& c);
void forgetController(const ISensorController& c);

}  // namespace sensor_lock
