#include "store/SetState.h"

#include <algorithm>
#include <cstdint>

#include "state/ControllerState.h"
#include "store/ParamFiles.h"

namespace sensor::store {

namespace {

// Schemes past the last bit share it: a shared mark refuses more saves, never lets one through
// wrongly.
std::uint64_t bitOf(u32 scheme) {
    return std::uint64_t{1} << std::min<u32>(scheme, 63);
}

}  // namespace

void markUnread(const void* owner, u32 scheme) {
    sensor::state::Locked(owner)->unread |= bitOf(scheme);
}

void markRead(const void* owner, u32 scheme) {
    // The shared last bit stays: another scheme may have set it.
    if (scheme < 63) sensor::state::Locked(owner)->unread &= ~bitOf(scheme);
}

bool isUnread(const void* owner, u32 scheme) {
    const sensor::state::Locked state(owner);
    return state->degraded || (state->unread & bitOf(scheme)) != 0;
}

void markDegraded(const void* owner) {
    sensor::state::Locked(owner)->degraded = true;
}

bool isDegraded(const void* owner) {
    return sensor::state::Locked(owner)->degraded;
}

void clearUnread(const void* owner) {
    const sensor::state::Locked state(owner);
    state->unread = 0;
    state->degraded = false;
}

}  // namespace sensor::store

StoredSet storedSetState(const ISensorController& c, int scheme) {
    if (sensor::store::isDegraded(&c)) return StoredSet::degraded;
    return scheme >= 0 && sensor::store::isUnread(&c, static_cast<u32>(scheme)) ? StoredSet::unread
                                                                                : StoredSet::read;
}
