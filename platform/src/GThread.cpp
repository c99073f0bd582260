#include "technic/GThread.h"

GThread::GThread(const function<int>& body, const char* name, const function<int>& onStart,
                 const function<int>& onStop)
    : m_body(body), m_onStart(onStart), m_onStop(onStop), m_name(name ? name : "") {}
GThread::~GThread() { stop(); }
bool GThread::start() { return false; }
bool GThread::stop() { return true; }
