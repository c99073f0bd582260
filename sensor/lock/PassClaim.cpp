#include "lock/PassClaim.h"

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

namespace {

// One claim per controller mutex: the number of host operations that want or hold the mutex,
// plus kPass while a pass holds it.
struct Claim {
    std::atomic<const QxMutex*> owner{nullptr};
    std::atomic<int> count{0};
};

constexpr int kPass = INT_MIN / 2;
// A camera has a few channels. Controllers beyond the table share its last claim: their passes
// then also give way to each other's host operations, which only delays a switch.
constexpr size_t kClaims = 16;
std::array<Claim, kClaims + 1> g_claims;

std::atomic<int>& countOf(const QxMutex& mutex) {
    for (size_t i = 0; i < kClaims; ++i) {
        if (g_claims[i].owner.load(std::memory_order_acquire) == &mutex) return g_claims[i].count;
    }
    return g_claims[kClaims].count;
}

}  // namespace

namespace sensor::lock {

void claimForHost(const QxMutex& mutex) {
    std::atomic<int>& count = countOf(mutex);
    // A pass that claimed the controller may not have taken the mutex yet: it goes first, so
    // the mutex is never held by a host operation that waits for the pass (uinit joins it).
    // Passes come once a second and are short, so a rare wait polls; the library's size on the
    // camera's flash is worth more than the C++ runtime's waiter pool would save here.
    if (count.fetch_add(1, std::memory_order_acq_rel) + 1 >= 0) return;
    while (count.load(std::memory_order_acquire) < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void releaseForHost(const QxMutex& mutex) {
    countOf(mutex).fetch_sub(1, std::memory_order_acq_rel);
}

PassLock::PassLock(ISensorController& c) : m_c(c), m_locked(false) {
    int none = 0;
    m_locked =
        countOf(m_c.m_objMutex).compare_exchange_strong(none, kPass, std::memory_order_acq_rel);
    if (m_locked) m_c.m_objMutex.Lock(__FILE__, __LINE__);
}

PassLock::~PassLock() {
    if (!m_locked) return;
    m_c.m_objMutex.Unlock(__FILE__, __LINE__);
    countOf(m_c.m_objMutex).fetch_sub(kPass, std::memory_order_acq_rel);
}

void registerController(const ISensorController& c) {
    for (size_t i = 0; i < kClaims; ++i) {
        const QxMutex* none = nullptr;
        if (g_claims[i].owner.compare_exchange_strong(none, &c.m_objMutex,
                                                      std::memory_order_acq_rel)) {
            return;
        }
    }
}

void forgetController(const ISensorController& c) {
    for (size_t i = 0; i < kClaims; ++i) {
        const QxMutex* mine = &c.m_objMutex;
        if (g_claims[i].owner.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel)) {
            return;
        }
    }
}

}  // namespace sensor::lock
