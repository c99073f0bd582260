#include "store/SetState.h"

#include <algorithm>
#include <cstdint>

#include "state/ControllerState.h"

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
    return (sensor::state::Locked(owner)->unread & bitOf(scheme)) != 0;
}

void clearUnread(const void* owner) {
    sensor::state::Locked(owner)->unread = 0;
}

}  // namespace sensor::store
