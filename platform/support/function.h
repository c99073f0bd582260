// Copyable callable returning R, holding its target behind a SafePointer. Carries the body of
// the platform thread.
#pragma once
#include "support/SafePointer.h"

template <typename R>
class function_obj_base {
  public:
    virtual ~function_obj_base() = default;
    virtual R operator()() = 0;
};

// A member function without arguments bound to its object.
template <typename R, typename T>
struct bind_funcobj0 {
    R (T::*m_pfnMethod)();
    T* m_pObject;
    R operator()() const { return (m_pObject->*m_pfnMethod)(); }
};

template <typename R, typename F>
class function_obj;

template <typename R>
class function_obj<R, R (*)()> : public function_obj_base<R> {
  public:
    explicit function_obj(R (*func)()) : m_pFunc(func) {}
    R operator()() override { return m_pFunc(); }
    R (*m_pFunc)();
};

template <typename R, typename T>
class function_obj<R, bind_funcobj0<R, T> > : public function_obj_base<R> {
  public:
    explicit function_obj(const bind_funcobj0<R, T>& bound) : m_bound(bound) {}
    R operator()() override { return m_bound(); }
    bind_funcobj0<R, T> m_bound;
};

template <typename R>
class function {
  public:
    // From a plain function.
    function(R (*func)()) : m_pTarget(new function_obj<R, R (*)()>(func)) {}  // NOLINT
    // From a target made on the heap; the function takes it over.
    explicit function(function_obj_base<R>* target) : m_pTarget(target) {}
    function(const function&) = default;
    function& operator=(const function&) = default;
    virtual ~function() = default;

    R operator()() const { return (*m_pTarget.get())(); }

    SafePointer<function_obj_base<R> > m_pTarget;
};

// The target of a member function bound to an object, ready for function<R>(target).
template <typename R, typename T>
function_obj_base<R>* bind_member(R (T::*method)(), T* object) {
    return new function_obj<R, bind_funcobj0<R, T> >(bind_funcobj0<R, T>{method, object});
}
