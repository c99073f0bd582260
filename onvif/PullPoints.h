// The pull-point subscriptions of the Event service: what each client has seen of the
// channel's properties (day or night, the preset in force, the imaging settings) and the
// messages of what changed since. No XML and no controller here: the service reads the state
// and writes the messages.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ImagingMap.h"

namespace onvif {

// What the events report, read at one moment.
struct ChannelState {
    std::string dayNight;  // "Day" or "Night"; "" when the ISP does not say
    std::string preset;    // the preset in force; "" for the factory set
    std::vector<Entry> settings;
};

// One message of a property topic.
struct Notification {
    std::string topic;      // below the topic namespace, e.g. "VideoSource/DayNight"
    std::string operation;  // "Initialized" or "Changed"
    std::vector<std::pair<std::string, std::string>> source, data;
    std::chrono::system_clock::time_point at;
};

class PullPoints {
  public:
    using Time = std::chrono::system_clock::time_point;
    static constexpr std::size_t kMax = 8;         // subscriptions at once
    static constexpr std::size_t kPending = 1024;  // messages one keeps for its client

    // A new subscription until `until`; none when kMax are alive.
    std::optional<int> create(Time until);
    bool renew(int id, Time until);
    bool remove(int id);
    // The next pull reports every property afresh, as Initialized.
    bool synchronize(int id);
    std::optional<Time> termination(int id);
    // Adds the messages of what changed since the subscription's last look to its queue and
    // hands out up to `limit` of them; false for an unknown or expired subscription.
    bool take(int id, const ChannelState& now, std::size_t limit, std::vector<Notification>& out);

  private:
    struct Subscription {
        Time until;
        std::optional<ChannelState> seen;  // none: everything is new
        std::deque<Notification> pending;
    };
    void forgetExpired(Time now);

    std::mutex m_mutex;
    std::map<int, Subscription> m_subscriptions;
    int m_next = 1;
};

}  // namespace onvif
