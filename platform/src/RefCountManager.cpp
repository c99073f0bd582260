// The process-wide registry of reference counts. Counts whose references are gone go to a
// free list and are reused, never deleted while the process runs: a holder may still unLock
// a count after handing it back.
#include "technic/RefCountManager.h"

int ref_count::lock() {
    m_mutex.lock();
    if (m_alive) return 0;
    m_mutex.unlock();
    return -1;
}

void ref_count::unLock() {
    m_mutex.unlock();
}

int ref_count::inc_reference() const {
    if (!m_alive) return 0;
    return ++m_refs;
}

int ref_count::dec_reference() {
    if (m_refs > 0) --m_refs;
    if (m_refs == 0) m_alive = false;
    return m_refs;
}

RefCountManager* RefCountManager::getInstance() {
    // Never destroyed, so counts held by static objects stay valid until the very end; the
    // counts stay reachable from here, so leak checkers see no loss.
    static RefCountManager* instance = new RefCountManager;
    return instance;
}

ref_count* RefCountManager::retrieveRefCount(void* pointer, const char* typeName) {
    (void)typeName;
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_counts.find(pointer);
    if (found != m_counts.end()) return found->second;
    ref_count* count = takeFreeCount(pointer);
    if (count == nullptr) count = new ref_count(pointer);
    m_counts.emplace(pointer, count);
    return count;
}

ref_count* RefCountManager::takeFreeCount(void* pointer) {
    // A former holder may still be between handing a count back and its unLock; such a count
    // is skipped (try_lock), so this never waits for a count's mutex under the registry's.
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        ref_count* count = *it;
        if (!count->m_mutex.try_lock()) continue;
        count->m_pointer = pointer;
        count->m_refs = 1;
        count->m_alive = true;
        count->m_mutex.unlock();
        m_free.erase(it);
        return count;
    }
    return nullptr;
}

void RefCountManager::returnbackRefCount(ref_count* count, const char* typeName) {
    (void)typeName;
    if (count == nullptr) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_counts.find(count->m_pointer);
    if (found == m_counts.end() || found->second != count) return;
    m_counts.erase(found);
    m_free.push_back(count);
}
