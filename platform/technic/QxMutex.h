// The platform mutex (not recursive) and its scoped guard. File and line only label diagnostics.
#pragma once
#include <mutex>

class QxMutex {
  public:
    QxMutex() = default;
    QxMutex(const QxMutex&) = delete;
    QxMutex& operator=(const QxMutex&) = delete;

    void Lock(const char* file, int line);
    void Unlock(const char* file, int line);

  private:
    std::mutex m_mutex;
};

// Locks in the constructor, unlocks in the destructor.
class QxMutexManager {
  public:
    QxMutexManager(QxMutex& mutex, const char* file, int line);
    ~QxMutexManager();
    QxMutexManager(const QxMutexManager&) = delete;
    QxMutexManager& operator=(const QxMutexManager&) = delete;

  private:
    QxMutex& m_mutex;
    const char* m_file;
    int m_line;
};
