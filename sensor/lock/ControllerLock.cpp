// The controller mutex with the thread's own record of the mutexes it holds, so that an
// operation entered again from a call the controller made answers instead of waiting.
#include "lock/ControllerLock.h"

#include <array>

#include "lock/PassClaim.h"
#include "util/Find.h"

namespace sensor::lock {

namespace {

// The controller mutexes this thread holds, the innermost last (one per controller whose
// operation is running on this thread; a module may call another channel's controller). A
// fixed list: a thread runs into a handful of controllers at most, a camera has a few channels.
struct Held {
    std::array<const QxMutex*, 8> mutexes{};
    size_t count = 0;
};

Held& heldHere() {
    thread_local Held held;
    return held;
}

void noteHeld(const QxMutex& mutex) {
    Held& held = heldHere();
    if (held.count < held.mutexes.size()) held.mutexes[held.count++] = &mutex;
}

// Locks and records are scoped, so the mutex released is the innermost one held.
void noteReleased() {
    Held& held = heldHere();
    if (held.count > 0) --held.count;
}

}  // namespace

bool heldByThisThread(const QxMutex& mutex) {
    const Held& held = heldHere();
    const auto end = held.mutexes.begin() + static_cast<long>(held.count);
    return sensor::util::findFirst(held.mutexes.begin(), end, &mutex) != end;
}

ControllerLock::ControllerLock(QxMutex& mutex, Access access, const char* file,
                               const char* function, int line)
    : m_mutex(mutex) {
    if (heldByThisThread(mutex)) {
        m_refused = access == Access::change;
        if (m_refused) {
            sensor::debug::assertReport("!sensor::lock::heldByThisThread(m_objMutex)", file,
                                        function, function, line,
                                        "%s called on the thread that holds the controller (from "
                                        "a call of the controller to the video-stream module): "
                                        "refused\n",
                                        function);
        }
        return;
    }
    claimForHost(m_mutex);
    m_mutex.Lock(__FILE__, __LINE__);
    noteHeld(m_mutex);
    m_locked = true;
}

ControllerLock::~ControllerLock() {
    if (!m_locked) return;
    noteReleased();
    m_mutex.Unlock(__FILE__, __LINE__);
    releaseForHost(m_mutex);
}

HeldHere::HeldHere(const QxMutex& mutex) : m_mutex(mutex) {
    noteHeld(m_mutex);
}

HeldHere::~HeldHere() {
    noteReleased();
}

}  // namespace sensor::lock
