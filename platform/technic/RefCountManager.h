// Process-wide registry of reference counts, one count per registered pointer.
#pragma once
#include <map>
#include <mutex>
#include <vector>

class ref_count {
  public:
    explicit ref_count(void* pointer) : m_pointer(pointer) {}
    int lock();  // 0 when locked; non-zero when the count is no longer alive
    void unLock();
    void* getPointer() const { return m_pointer; }
    int inc_reference() const;  // non-zero when a reference was added
    int dec_reference();        // references left

  private:
    friend class RefCountManager;
    void* m_pointer;
    mutable std::mutex m_mutex;
    mutable int m_refs = 1;
    bool m_alive = true;
};

class RefCountManager {
  public:
    static RefCountManager* getInstance();
    // The count of that pointer; a pointer not yet registered gets a new count of one.
    ref_count* retrieveRefCount(void* pointer, const char* typeName);
    // Hands back a count whose references are gone; it stays usable for the unLock that follows.
    void returnbackRefCount(ref_count* count, const char* typeName);
    // Number of registered pointers, for tests. Inline: it reads the registry in the caller and
    // is no operation of the platform library.
    size_t size() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_counts.size();
    }

  private:
    ref_count* takeFreeCount(void* pointer);  // a handed-back count made new, or null

    std::mutex m_mutex;
    std::map<void*, ref_count*> m_counts;
    std::vector<ref_count*> m_free;  // handed-back counts, reused by later registrations
};
