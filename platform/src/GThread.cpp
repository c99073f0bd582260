// The platform thread: onStart once, then the body pass after pass until stop() is asked.
#include "technic/GThread.h"

GThread::GThread(const function<int>& body, const char* name, const function<int>& onStart,
                 const function<int>& onStop)
    : m_body(body), m_onStart(onStart), m_onStop(onStop), m_name(name != nullptr ? name : "") {}

GThread::~GThread() {
    stop();
}

bool GThread::start() {
    if (m_running.load() || m_thread.joinable()) return false;
    m_stopRequested.store(false);
    m_running.store(true);
    m_thread = std::thread([this] {
        m_onStart();
        while (!m_stopRequested.load()) {
            m_body();
            std::this_thread::yield();
        }
    });
    return true;
}

bool GThread::stop() {
    if (!m_thread.joinable()) return true;
    m_stopRequested.store(true);
    // Called from the body: the request ends the loop after this pass; the join comes later.
    if (m_thread.get_id() == std::this_thread::get_id()) return true;
    m_thread.join();
    m_running.store(false);
    m_onStop();
    return true;
}
