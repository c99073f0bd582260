#include "locking/ControllerLock.h"

#include <array>
#include <atomic>
#include <climits>

namespace {

// One claim per controller: the number of host operations that want or hold the mutex, plus
// kPass while a pass holds it.
struct Claim {
    std::atomic<const ISensorController*> owner{nullptr};
    std::atomic<int> count{0};
};

constexpr int kPass = INT_MIN / 2;
// A camera has a few channels. Controllers beyond the table share its last claim: their passes
// then also give way to each other's host operations, which only delays a switch.
constexpr size_t kClaims = 16;
std::array<Claim, kClaims + 1> g_claims;

Claim& claimOf(const ISensorController& c) {
    for (size_t i = 0; i < kClaims; ++i) {
        if (g_claims[i].owner.load(std::memory_order_acquire) == &c) return g_claims[i];
    }
    return g_claims[kClaims];
}

}  // namespace

namespace sensor_lock {

HostLock::HostLock(ISensorController& c, const char* file, int line)
    : m_c(c), m_file(file), m_line(line) {
    std::atomic<int>& count = claimOf(m_c).count;
    // A pass that claimed the controller may not have taken the mutex yet: it goes first, so
    // the mutex is never held by a host operation that waits for the pass (uinit joins it).
    for (int seen = count.fetch_add(1, std::memory_order_acq_rel) + 1; seen < 0;
         seen = count.load(std::memory_order_acquire)) {
        count.wait(seen, std::memory_order_acquire);
    }
    m_c.m_objMutex.Lock(m_file, m_line);
}

HostLock::~HostLock() {
    m_c.m_objMutex.Unlock(m_file, m_line);
    claimOf(m_c).count.fetch_sub(1, std::memory_order_acq_rel);
}

PassLock::PassLock(ISensorController& c) : m_c(c), m_locked(false) {
    int none = 0;
    m_locked = claimOf(m_c).count.compare_exchange_strong(none, kPass, std::memory_order_acq_rel);
    if (m_locked) m_c.m_objMutex.Lock(__FILE__, __LINE__);
}

PassLock::~PassLock() {
    if (!m_locked) return;
    m_c.m_objMutex.Unlock(__FILE__, __LINE__);
    std::atomic<int>& count = claimOf(m_c).count;
    count.fetch_sub(kPass, std::memory_order_acq_rel);
    count.notify_all();
}

void registerController(const ISensorController& c) {
    for (size_t i = 0; i < kClaims; ++i) {
        const ISensorController* none = nullptr;
        if (g_claims[i].owner.compare_exchange_strong(none, &c, std::memory_order_acq_rel)) return;
    }
}

void forgetController(const ISensorController& c) {
    for (size_t i = 0; i < kClaims; ++i) {
        const ISensorController* mine = &c;
        if (g_claims[i].owner.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel)) {
            return;
        }
    }
}

}  // namespace sensor_lock
