#include "store/SetState.h"

#include <mutex>
#include <set>
#include <unordered_map>

namespace set_state {

namespace {

struct State {
    std::set<u32> unread;
    std::string degradedBy;
};

std::mutex g_mutex;
std::unordered_map<const void*, State> g_states;

}  // namespace

void markUnread(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_states[owner].unread.insert(scheme);
}

void markRead(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    const auto known = g_states.find(owner);
    if (known != g_states.end()) known->second.unread.erase(scheme);
}

bool isUnread(const void* owner, u32 scheme) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    const auto known = g_states.find(owner);
    return known != g_states.end() && known->second.unread.contains(scheme);
}

void markDegraded(const void* owner, const std::string& input) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    std::string& first = g_states[owner].degradedBy;
    if (first.empty()) first = input;
}

std::string degradedBy(const void* owner) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    const auto known = g_states.find(owner);
    return known == g_states.end() ? std::string() : known->second.degradedBy;
}

void forget(const void* owner) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_states.erase(owner);
}

}  // namespace set_state
