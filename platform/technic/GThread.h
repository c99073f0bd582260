// Platform thread: start() runs the body on a new thread again and again until stop().
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "support/function.h"

class GThread {
  public:
    GThread(const function<int>& body, const char* name, const function<int>& onStart,
            const function<int>& onStop);
    ~GThread();
    GThread(const GThread&) = delete;
    GThread& operator=(const GThread&) = delete;

    // Runs onStart once, then the body repeatedly. False when already running or not startable.
    bool start();
    // Asks the loop to end and joins it once the running pass has finished; then runs onStop.
    // Harmless on a thread that does not run; must not be called from the body itself.
    bool stop();
    bool isRunning() const { return m_running.load(); }
    const std::string& name() const { return m_name; }

    static int emptyFun() { return 0; }

  private:
    function<int> m_body;
    function<int> m_onStart;
    function<int> m_onStop;
    std::string m_name;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
};
