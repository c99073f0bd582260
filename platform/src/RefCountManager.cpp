#include "technic/RefCountManager.h"

int ref_count::lock() {
    m_mutex.lock();
    return 0;
}
void ref_count::unLock() { m_mutex.unlock(); }
int ref_count::inc_reference() const { return ++m_refs; }
int ref_count::dec_reference() { return --m_refs; }

RefCountManager* RefCountManager::getInstance() {
    static RefCountManager instance;
    return &instance;
}
ref_count* RefCountManager::retrieveRefCount(void* pointer, const char*) {
    return new ref_count(pointer);
}
void RefCountManager::returnbackRefCount(ref_count*, const char*) {}
size_t RefCountManager::size() { return 0; }
