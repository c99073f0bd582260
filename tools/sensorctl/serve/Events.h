// The live record of the simulated camera for the console: every ISP call and video
// notification with key names, scheme changes and day/night changes, as numbered events that
// any number of readers follow (server-sent events).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sensorctl {
class Session;
}

namespace sensorctl::serve {

class Names;

struct Event {
    std::uint64_t id;
    std::string type;  // "isp", "notify", "scheme", "daynight"
    std::string data;  // one line of JSON
};

class Events {
  public:
    static constexpr std::size_t kKept = 2048;

    // Polls the ISP call log, the video notifications, the scheme in force and the day/night
    // state every `periodMs` milliseconds on a thread of its own until stop().
    void start(Session& session, const Names& names, int periodMs = 50);
    void stop();
    ~Events() { stop(); }

    // Collects what happened since the last poll now (the poll thread does this too).
    void poll();

    // Events after `after`, waiting up to `timeoutMs` for one; empty on timeout or stop. Events
    // older than the kept window are skipped.
    std::vector<Event> wait(std::uint64_t after, int timeoutMs);
    std::uint64_t lastId();
    bool stopped();

  private:
    void push(std::string type, std::string data);

    Session* m_session = nullptr;
    const Names* m_names = nullptr;
    std::mutex m_pollMutex;  // one poll at a time
    int m_scheme = -2;
    int m_dayNight = -2;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Event> m_events;
    std::uint64_t m_lastId = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sensorctl::serve
