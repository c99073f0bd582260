#include "technic/QxMutex.h"

void QxMutex::Lock(const char*, int) {
    m_mutex.lock();
}
void QxMutex::Unlock(const char*, int) {
    m_mutex.unlock();
}

QxMutexManager::QxMutexManager(QxMutex& mutex, const char* file, int line)
    : m_mutex(mutex), m_file(file), m_line(line) {
    m_mutex.Lock(m_file, m_line);
}
QxMutexManager::~QxMutexManager() {
    m_mutex.Unlock(m_file, m_line);
}
