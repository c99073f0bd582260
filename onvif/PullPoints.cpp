/*
 * Keeps event subscriptions by number and turns successive readings of the channel into queued
 * messages. The public calls take m_mutex and drop expired subscriptions before they look, so an
 * expired id is answered like an unknown one. take() compares the new reading with the last one
 * seen, queues the differences and hands out the oldest first; synchronize() clears both, so that
 * the next take() reports the state afresh.
 */
#include "PullPoints.h"

namespace onvif {

namespace {

constexpr const char* kSource = "VideoSource1";

Notification message(std::string topic, bool initial,
                     std::vector<std::pair<std::string, std::string>> source,
                     std::vector<std::pair<std::string, std::string>> data) {
    return {std::move(topic), initial ? "Initialized" : "Changed", std::move(source),
            std::move(data), std::chrono::system_clock::now()};
}

// The messages of what differs between what was seen (none: nothing) and now.
void differences(const std::optional<ChannelState>& seen, const ChannelState& now,
                 std::deque<Notification>& out) {
    const bool initial = !seen.has_value();
    if (initial || seen->dayNight != now.dayNight) {
        // An unknown state sends nothing, but take() still remembers it: Day, then "", then Day
        // again sends a second Day message.
        if (!now.dayNight.empty()) {
            out.push_back(message("VideoSource/DayNight", initial, {{"VideoSourceToken", kSource}},
                                  {{"State", now.dayNight}}));
        }
    }
    // An empty preset is sent as well, since it stands for the factory set.
    if (initial || seen->preset != now.preset) {
        out.push_back(message("VideoSource/ImagingPreset", initial, {{"VideoSourceToken", kSource}},
                              {{"PresetToken", now.preset}}));
    }
    for (const Entry& setting : now.settings) {
        bool same = false;
        if (!initial) {
            // A setting with no equal entry in the last reading is reported, including one that
            // was not there before. One that has disappeared sends nothing.
            for (const Entry& before : seen->settings) same = same || before == setting;
        }
        if (!same) {
            out.push_back(message("VideoSource/ImagingSetting", initial,
                                  {{"VideoSourceToken", kSource}, {"Setting", setting.path}},
                                  {{"Value", setting.text}}));
        }
    }
}

}  // namespace

void PullPoints::forgetExpired(Time now) {
    for (auto i = m_subscriptions.begin(); i != m_subscriptions.end();) {
        // erase returns the next iterator, as the erased one is no longer valid. A subscription
        // that ends exactly now is expired. The caller holds m_mutex.
        i = i->second.until <= now ? m_subscriptions.erase(i) : std::next(i);
    }
}

std::optional<int> PullPoints::create(Time until) {
    std::lock_guard<std::mutex> lock(m_mutex);
    forgetExpired(std::chrono::system_clock::now());
    // Expired ones are already gone, so they take up none of the kMax places.
    if (m_subscriptions.size() >= kMax) return std::nullopt;
    const int id = m_next++;
    // The new entry has an empty `seen`, so its first take() sends Initialized messages.
    m_subscriptions[id].until = until;
    return id;
}

bool PullPoints::renew(int id, Time until) {
    std::lock_guard<std::mutex> lock(m_mutex);
    forgetExpired(std::chrono::system_clock::now());
    const auto found = m_subscriptions.find(id);
    if (found == m_subscriptions.end()) return false;
    found->second.until = until;
    return true;
}

bool PullPoints::remove(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    forgetExpired(std::chrono::system_clock::now());
    return m_subscriptions.erase(id) == 1;
}

bool PullPoints::synchronize(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    forgetExpired(std::chrono::system_clock::now());
    const auto found = m_subscriptions.find(id);
    if (found == m_subscriptions.end()) return false;
    found->second.seen.reset();
    found->second.pending.clear();
    return true;
}

std::optional<PullPoints::Time> PullPoints::termination(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    forgetExpired(std::chrono::system_clock::now());
    const auto found = m_subscriptions.find(id);
    if (found == m_subscriptions.end()) return std::nullopt;
    return found->second.until;
}

bool PullPoints::take(int id, const ChannelState& now, std::size_t limit,
                      std::vector<Notification>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    forgetExpired(std::chrono::system_clock::now());
    const auto found = m_subscriptions.find(id);
    if (found == m_subscriptions.end()) return false;
    Subscription& s = found->second;
    // The comparison must come before `seen` is overwritten, or nothing would ever differ.
    differences(s.seen, now, s.pending);
    s.seen = now;
    // A client that stops pulling loses its oldest messages, not the server its memory.
    while (s.pending.size() > kPending) s.pending.pop_front();
    // The limit counts what `out` already holds: with 3 in it and a limit of 5, two more are
    // moved. The rest wait for the next pull.
    while (!s.pending.empty() && out.size() < limit) {
        out.push_back(std::move(s.pending.front()));
        s.pending.pop_front();
    }
    return true;
}

}  // namespace onvif
