// Reference-counted pointer whose counts live in the platform's registry. Copies share one
// object; the last copy released destroys it. Errors print a report line and throw.
#pragma once
#include <cstdio>
#include <string>
#include <typeinfo>

#include "support/QxRuntimeError.h"
#include "technic/RefCountManager.h"

// "SafePointer Report:<type name> <text>" on standard output, then thrown as QxRuntimeError.
template <typename T>
[[noreturn]] void throw_error(const char* text) {
    const std::string message = std::string("SafePointer Report:") + typeid(T).name() + " " + text;
    std::fputs((message + "\n").c_str(), stdout);
    std::fflush(stdout);
    throw QxRuntimeError(message);
}

// Same as throw_error; raised by the reference increment.
template <typename T>
[[noreturn]] void throw_error2(const char* text) {
    throw_error<T>(text);
}

class BaseSafePointer {
  public:
    virtual ~BaseSafePointer() = default;
};

template <typename T>
class SafePointer : public BaseSafePointer {
  public:
    explicit SafePointer(T* object) : m_pObject(object), m_pRefCount(nullptr) {
        if (object == nullptr) throw_error<T>("Construct from NULL original pointer");
        m_pRefCount = RefCountManager::getInstance()->retrieveRefCount(object, typeid(T).name());
    }

    SafePointer(const SafePointer& other) : m_pObject(nullptr), m_pRefCount(nullptr) {
        if (other.m_pObject == nullptr) throw_error<T>("Construct from NULL <T>pointer");
        other.inc_reference();
        m_pObject = other.m_pObject;
        m_pRefCount = other.m_pRefCount;
    }

    SafePointer& operator=(const SafePointer& other) {
        if (this == &other || m_pObject == other.m_pObject) return *this;
        if (other.m_pObject != nullptr) other.inc_reference();
        dec_reference();
        m_pObject = other.m_pObject;
        m_pRefCount = other.m_pRefCount;
        return *this;
    }

    // A count that no longer belongs to its object is a broken invariant: the error it throws
    // ends the process, as nothing catches it.
    ~SafePointer() override { dec_reference(); }  // NOLINT(bugprone-exception-escape)

    T* get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }

    void inc_reference() const {
        if (m_pRefCount == nullptr) throw_error2<T>("Already destructed 1");
        if (m_pRefCount->lock() != 0) throw_error2<T>("Already destructed 2");
        if (m_pRefCount->getPointer() != m_pObject) {
            m_pRefCount->unLock();
            throw QxRuntimeError(std::string("not valid pointer in inc_reference "));
        }
        if (m_pRefCount->inc_reference() == 0) {
            m_pRefCount->unLock();
            throw_error2<T>("Already destructed 3");
        }
        m_pRefCount->unLock();
    }

    void dec_reference() {
        if (m_pObject == nullptr) return;
        ref_count* count = m_pRefCount;
        count->lock();
        if (count->getPointer() != m_pObject) {
            count->unLock();
            throw QxRuntimeError(std::string("not valid pointer in dec_reference"));
        }
        if (count->dec_reference() == 0) {
            delete m_pObject;
            m_pObject = nullptr;
            RefCountManager::getInstance()->returnbackRefCount(count, typeid(T).name());
        }
        count->unLock();
    }

    T* m_pObject;
    ref_count* m_pRefCount;
};
