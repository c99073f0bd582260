#include "state/ControllerState.h"

#include <vector>

namespace controller_state {

namespace {

struct Entry {
    const void* owner;
    std::unique_ptr<State> state;
};

std::mutex g_mutex;
std::vector<Entry> g_states;  // a short list, searched along
State g_spare;

}  // namespace

std::mutex& mutex() {
    return g_mutex;
}

void create(const void* owner) {
    auto state = std::make_unique<State>();
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_states.push_back(Entry{owner, std::move(state)});
}

void destroy(const void* owner) {
    std::unique_ptr<State> gone;  // released after g_mutex
    const std::lock_guard<std::mutex> lock(g_mutex);
    for (Entry& entry : g_states) {
        if (entry.owner != owner) continue;
        gone = std::move(entry.state);
        entry = std::move(g_states.back());
        g_states.pop_back();
        return;
    }
}

State& stateOf(const void* owner) {
    for (const Entry& entry : g_states) {
        if (entry.owner == owner) return *entry.state;
    }
    return g_spare;
}

}  // namespace controller_state
