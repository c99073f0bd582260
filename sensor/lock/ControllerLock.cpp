// The controller mutex with the thread's own record of the mutexes it holds, so that an
// operation entered again from a call the controller made answers instead of waiting.
#include "lock/ControllerLock.h"

#include <algorithm>
#include <vector>

#include "lock/PassClaim.h"

namespace sensor_lock {

namespace {

// The controller mutexes this thread holds, the innermost last (one per controller whose
// operation is running on this thread; a module may call another channel's controller).
std::vector<const QxMutex*>& heldHere() {
    thread_local std::vector<const QxMutex*> held;
    return held;
}

void noteHeld(const QxMutex& mutex) {
    heldHere().push_back(&mutex);
}

void noteReleased(const QxMutex& mutex) {
    std::vector<const QxMutex*>& held = heldHere();
    const auto found = std::find(held.rbegin(), held.rend(), &mutex);
    if (found != held.rend()) held.erase(std::next(found).base());
}

}  // namespace

bool heldByThisThread(const QxMutex& mutex) {
    const std::vector<const QxMutex*>& held = heldHere();
    return std::find(held.begin(), held.end(), &mutex) != held.end();
}

ControllerLock::ControllerLock(QxMutex& mutex, Access access, const sensor_debug::Operation& sns_op,
                               int line)
    : m_mutex(mutex) {
    if (heldByThisThread(mutex)) {
        m_refused = access == Access::change;
        if (m_refused) {
            sensor_debug::assertReport("!sensor_lock::heldByThisThread(m_objMutex)", sns_op.file,
                                       sns_op.name, sns_op.signature, line,
                                       "%s called on the thread that holds the controller (from "
                                       "a call of the controller to the video-stream module): "
                                       "refused\n",
                                       sns_op.name);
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
    noteReleased(m_mutex);
    m_mutex.Unlock(__FILE__, __LINE__);
    releaseForHost(m_mutex);
}

HeldHere::HeldHere(const QxMutex& mutex) : m_mutex(mutex) {
    noteHeld(m_mutex);
}

HeldHere::~HeldHere() {
    noteReleased(m_mutex);
}

}  // namespace sensor_lock
