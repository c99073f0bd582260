#include "SetQueue.h"

namespace sensorctl::serve {

struct SetQueue::Pending {
    explicit Pending(std::vector<KeyVal>& what) : pairs(what) {}
    std::vector<KeyVal>& pairs;
    int result = 0;
    bool done = false;
    std::condition_variable wake;  // done, or its turn to apply
};

// Sets from many connections at once would hand the controller's mutex from thread to thread,
// each waiting to be woken before its call. Instead the first of them applies the queued sets
// one after the other (each its own call, in the order they came) while the others wait for
// their result; then the first one still waiting takes over.
int SetQueue::apply(std::vector<KeyVal>& pairs) {
    constexpr int kRounds = 8;  // the applying thread's own answer waits at most this long
    Pending mine(pairs);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pending.push_back(&mine);
    mine.wake.wait(lock, [&] { return mine.done || !m_applying; });
    if (mine.done) return mine.result;
    m_applying = true;
    for (int round = 0; round < kRounds && !m_pending.empty(); ++round) {
        std::vector<Pending*> batch;
        batch.swap(m_pending);
        lock.unlock();
        for (Pending* set : batch) set->result = m_apply(set->pairs);
        lock.lock();
        for (Pending* set : batch) {
            set->done = true;
            if (set != &mine) set->wake.notify_one();
        }
    }
    m_applying = false;
    if (!m_pending.empty()) m_pending.front()->wake.notify_one();
    return mine.result;
}

}  // namespace sensorctl::serve
