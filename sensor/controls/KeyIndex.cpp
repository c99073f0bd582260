// Indexes of first occurrences for the parameter sets and the key-command map.
#include "controls/KeyIndex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "controls/KeyTable.h"

namespace key_index {

FirstIndex::FirstIndex(const std::vector<u32>& keys) : m_keys(keys) {
    m_bits = 4;
    while ((size_t{1} << m_bits) < 2 * keys.size()) ++m_bits;
    m_slots.assign(size_t{1} << m_bits, Slot{0, kEmpty});
    for (u32 position = 0; position < keys.size(); ++position) {
        Slot& slot = m_slots[slotOf(keys[position])];
        // A later duplicate leaves the first position in place.
        if (slot.position == kEmpty) slot = Slot{keys[position], position};
    }
}

u32 FirstIndex::slotOf(u32 key) const {
    const u32 mask = static_cast<u32>(m_slots.size() - 1);
    // The high bits of a multiplicative hash: keys close to each other spread over the table.
    u32 slot = (key * 2654435761u) >> (32 - m_bits);
    while (m_slots[slot].position != kEmpty && m_slots[slot].key != key) slot = (slot + 1) & mask;
    return slot;
}

int FirstIndex::find(u32 key) const {
    if (m_slots.empty()) return -1;
    const Slot& slot = m_slots[slotOf(key)];
    return slot.position == kEmpty ? -1 : static_cast<int>(slot.position);
}

namespace {

// The search of the map from its front, the answer every map lookup must give.
int searchMap(const keycmd* map, u32 rows, u32 key) {
    for (u32 i = 0; i < rows; ++i) {
        if (map[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

struct SetIndex {
    const KeyVal* set;
    u32 count;
    std::shared_ptr<const FirstIndex> index;
};

// The indexes of every owner's sets. The class layout of the controller is fixed by its
// interface, so they are kept beside it, by owner.
std::mutex g_mutex;
std::unordered_map<const void*, std::vector<SetIndex>> g_sets;
// Raised, under g_mutex, whenever an index leaves g_sets: the copies the threads keep of the
// indexes they used last are valid for the generation they were taken in.
std::atomic<uint64_t> g_generation{0};

// The indexes this thread used last, so that a lookup takes no lock while g_sets keeps them: a
// switch works on the set it leaves and the set it applies.
struct RecentIndex {
    const void* owner = nullptr;
    const KeyVal* set = nullptr;
    u32 count = 0;
    uint64_t generation = 0;
    std::shared_ptr<const FirstIndex> index;
};
constexpr size_t kRecentIndexes = 4;

// Set when this thread's recent indexes are destroyed: a controller destroyed after that (a
// static one, at exit, after the main thread's thread-local objects) looks up and forgets
// without them.
thread_local bool t_recentGone = false;

struct RecentIndexes {
    RecentIndexes() = default;
    RecentIndexes(const RecentIndexes&) = delete;
    RecentIndexes& operator=(const RecentIndexes&) = delete;
    ~RecentIndexes() { t_recentGone = true; }

    std::array<RecentIndex, kRecentIndexes> slots;
    size_t next = 0;
};
thread_local RecentIndexes t_recent;

// After an index left g_sets: every copy this thread keeps is of an older generation now, and
// lets go of its index at once, so that the index's memory does not outlive it here.
void indexLeft() {
    g_generation.fetch_add(1, std::memory_order_release);
    if (!t_recentGone) t_recent.slots.fill(RecentIndex{});
}

std::vector<u32> keysOf(const KeyVal* set, u32 count) {
    std::vector<u32> keys(count);
    for (u32 i = 0; i < count; ++i) keys[i] = set[i].key;
    return keys;
}

// The index of a set, made now when the owner has none for it. Called with g_mutex held.
std::shared_ptr<const FirstIndex> indexOf(std::vector<SetIndex>& sets, const KeyVal* set,
                                          u32 count) {
    for (const SetIndex& known : sets) {
        if (known.set == set && known.count == count) return known.index;
    }
    std::vector<u32> keys = keysOf(set, count);
    std::shared_ptr<const FirstIndex> index;
    for (const SetIndex& known : sets) {
        if (known.index->keys() == keys) index = known.index;
    }
    if (!index) index = std::make_shared<const FirstIndex>(keys);
    if (std::erase_if(sets, [&](const SetIndex& known) { return known.set == set; }) > 0) {
        indexLeft();
    }
    sets.push_back({set, count, index});
    return index;
}

// The index g_sets holds for the set, from this thread's recent ones while none has left g_sets
// since it was taken. Not called once they are gone.
const FirstIndex& indexFor(const void* owner, const KeyVal* set, u32 count) {
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    for (const RecentIndex& recent : t_recent.slots) {
        if (recent.generation == generation && recent.owner == owner && recent.set == set &&
            recent.count == count && recent.index) {
            return *recent.index;
        }
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    const uint64_t now = g_generation.load(std::memory_order_relaxed);
    RecentIndex* slot = nullptr;
    for (RecentIndex& recent : t_recent.slots) {
        if (recent.generation != now) recent = RecentIndex{};  // let go of indexes gone since
        if (!recent.index && slot == nullptr) slot = &recent;
    }
    if (slot == nullptr) slot = &t_recent.slots[t_recent.next++ % kRecentIndexes];
    slot->index = indexOf(g_sets[owner], set, count);
    slot->owner = owner;
    slot->set = set;
    slot->count = count;
    slot->generation = g_generation.load(std::memory_order_relaxed);
    return *slot->index;
}

}  // namespace

int firstInSet(const void* owner, const KeyVal* set, u32 count, u32 key) {
    if (set == nullptr) return -1;
    int position = -1;
    if (t_recentGone) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        position = indexOf(g_sets[owner], set, count)->find(key);
    } else {
        position = indexFor(owner, set, count).find(key);
    }
    // The set's keys are checked, not trusted: an answer that no longer holds is searched for
    // with the search from the front.
    if (position >= 0 && static_cast<u32>(position) < count && set[position].key == key) {
        return position;
    }
    return sensor_keys::indexOfKey(set, count, key);
}

void forget(const void* owner) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sets.erase(owner) > 0) indexLeft();
}

int firstInMap(const FirstIndex& table, const keycmd* map, u32 rows, u32 key) {
    if (map == nullptr) return -1;
    const int row = table.find(key);
    if (row >= 0 && static_cast<u32>(row) < rows && map[row].key == key) return row;
    return searchMap(map, rows, key);
}

}  // namespace key_index
