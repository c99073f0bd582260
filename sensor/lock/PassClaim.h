// The claim that keeps the worker's pass out of the host's operations. The platform's mutex has
// no try-lock, so beside each controller mutex there is a count: a host operation claims the
// controller before it waits for the mutex and withdraws its claim once it released it; a pass
// claims the controller only while no host operation has, and then takes the mutex, which no
// host operation can hold at that moment; a host operation that comes while a pass holds its
// claim waits for the pass to end before it takes the mutex. A pass therefore never waits for a
// host operation, and a host operation that stops the worker (uinit) can join the running pass.
// Internal to the library.
#pragma once

#include "ISensorController.h"

namespace sensor::lock {

// The host's side, around its Lock and Unlock of the controller mutex.
void claimForHost(const QxMutex& mutex);
void releaseForHost(const QxMutex& mutex);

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

}  // namespace sensor::lock
