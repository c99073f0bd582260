#include "store/SetState.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "store/ParamFiles.h"

namespace set_state {

namespace {

// A camera has a few channels, each a few schemes: a small table with a bit per scheme costs the
// library's flash far less than a hash map of sets. Controllers beyond the table share its last
// row, and schemes past the last bit share that bit: a shared mark refuses more saves, never
// lets one through wrongly.
struct State {
    const void* owner;
    std::uint64_t unread;
    bool degraded;
};

std::mutex g_mutex;
std::array<State, 16> g_states{};

std::uint64_t bitOf(u32 scheme) {
    return std::uint64_t{1} << std::min<u32>(scheme, 63);
}

State* find(const void* owner) {
    for (State& state : g_states) {
        if (state.owner == owner) return &state;
    }
    return nullptr;
}

// The owner's row; one without a row of its own reads the shared last one.
State& rowOf(const void* owner) {
    State* known = find(owner);
    return known != nullptr ? *known : g_states.back();
}

State& made(const void* owner) {
    State& row = rowOf(owner);
    if (&row != &g_states.back()) return row;
    for (size_t i = 0; i + 1 < g_states.size(); ++i) {
        if (g_states[i].owner == nullptr) return g_states[i] = State{owner, 0, false};
    }
    return row;
}

}  // namespace

void markUnread(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    made(owner).unread |= bitOf(scheme);
}

void markRead(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Shared marks stay: another owner or scheme may have set them.
    State& row = rowOf(owner);
    if (&row != &g_states.back() && scheme < 63) row.unread &= ~bitOf(scheme);
}

bool isUnread(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    const State& row = rowOf(owner);
    return row.degraded || (row.unread & bitOf(scheme)) != 0;
}

void markDegraded(const void* owner) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    made(owner).degraded = true;
}

bool isDegraded(const void* owner) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return rowOf(owner).degraded;
}

void forget(const void* owner) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    State& row = rowOf(owner);
    if (&row != &g_states.back()) row = State{nullptr, 0, false};
}

}  // namespace set_state

StoredSet storedSetState(const ISensorController& c, int scheme) {
    if (set_state::isDegraded(&c)) return StoredSet::degraded;
    return scheme >= 0 && set_state::isUnread(&c, static_cast<u32>(scheme)) ? StoredSet::unread
                                                                            : StoredSet::read;
}
