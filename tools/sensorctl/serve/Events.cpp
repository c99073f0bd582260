#include "Events.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "../Session.h"
#include "Device.h"
#include "sim/PlatformSim.h"

namespace sensorctl::serve {

namespace {

const char* optionName(u32 option) {
    static const char* const names[] = {"SET", "GET", "RANGE", "CORRECT", "STATUS"};
    return option < 5 ? names[option] : "?";
}

}  // namespace

void Events::start(Session& session, const Names& names, int periodMs) {
    m_session = &session;
    m_names = &names;
    platform_sim::clearIspCalls();
    session.video().take();
    m_thread = std::thread([this, periodMs] {
        while (!stopped()) {
            poll();
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(periodMs),
                               [this] { return m_stop; });
        }
    });
}

void Events::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool Events::stopped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

void Events::push(std::string type, std::string data) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({++m_lastId, std::move(type), std::move(data)});
        if (m_events.size() > kKept) m_events.pop_front();
    }
    m_changed.notify_all();
}

void Events::poll() {
    if (m_session == nullptr) return;
    std::lock_guard<std::mutex> polling(m_pollMutex);
    Session& session = *m_session;
    for (const auto& call : platform_sim::takeIspCalls()) {
        nlohmann::json data = {{"channel", call.channel},
                               {"cmd", call.cmd},
                               {"option", optionName(call.option)},
                               {"name", m_names->command(call.cmd)},
                               {"words", call.words}};
        push("isp", data.dump());
    }
    for (const auto& note : session.video().take()) {
        nlohmann::json data = {{"channel", note.channel},
                               {"key", note.key},
                               {"name", m_names->key(static_cast<u32>(note.key))},
                               {"value", note.value}};
        push("notify", data.dump());
    }
    int scheme = -1;
    session.controller().getParamScheme(scheme);
    if (scheme != m_scheme) {
        m_scheme = scheme;
        push("scheme", nlohmann::json{{"scheme", scheme}}.dump());
    }
    s32 state = 0;
    platform_sim::getIspValue(session.ispChannel(), IA_CMD_UI_DN_STATE, state);
    if (state != m_dayNight) {
        m_dayNight = state;
        push("daynight", nlohmann::json{{"state", state}}.dump());
    }
}

std::vector<Event> Events::wait(std::uint64_t after, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_stop || m_lastId > after; });
    std::vector<Event> out;
    if (m_stop) return out;
    for (const Event& event : m_events) {
        if (event.id > after) out.push_back(event);
    }
    return out;
}

std::uint64_t Events::lastId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastId;
}

}  // namespace sensorctl::serve
