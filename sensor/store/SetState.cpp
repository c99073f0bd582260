#include "store/SetState.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace set_state {

namespace {

// A camera has a few channels, each a few schemes: a list searched along, with a bit per
// scheme (schemes past the last bit share it, so they are refused together, never wrongly
// saved), costs the library's flash far less than a hash map of sets.
struct State {
    const void* owner;
    std::uint64_t unread;
};

std::mutex g_mutex;
std::vector<State> g_states;

std::uint64_t bitOf(u32 scheme) {
    return std::uint64_t{1} << std::min<u32>(scheme, 63);
}

State* find(const void* owner) {
    for (State& state : g_states) {
        if (state.owner == owner) return &state;
    }
    return nullptr;
}

State& made(const void* owner) {
    State* known = find(owner);
    return known != nullptr ? *known : g_states.emplace_back(State{owner, 0});
}

}  // namespace

void markUnread(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    made(owner).unread |= bitOf(scheme);
}

void markRead(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    // A scheme past the last bit shares it: it stays marked while any of them is unread.
    if (State* known = find(owner); known != nullptr && scheme < 63)
        known->unread &= ~bitOf(scheme);
}

bool isUnread(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    const State* known = find(owner);
    return known != nullptr && (known->unread & bitOf(scheme)) != 0;
}

void forget(const void* owner) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    std::erase_if(g_states, [owner](const State& state) { return state.owner == owner; });
}

}  // namespace set_state
