// Indexes of first occurrences for the parameter sets and the key-command map.
#include "controls/KeyIndex.h"

#include <utility>

#include "controls/KeyTable.h"

namespace key_index {

FirstIndex::FirstIndex(std::vector<u32> keys) : m_keys(std::move(keys)) {
    m_bits = 4;
    while ((size_t{1} << m_bits) < 2 * m_keys.size()) ++m_bits;
    m_slots.assign(size_t{1} << m_bits, Slot{0, kEmpty});
    for (u32 position = 0; position < m_keys.size(); ++position) {
        Slot& slot = m_slots[slotOf(m_keys[position])];
        // A later duplicate leaves the first position in place.
        if (slot.position == kEmpty) slot = Slot{m_keys[position], position};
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

}  // namespace

// The index of a set, made now when none is known for it.
const FirstIndex& SetIndexes::indexOf(const KeyVal* set, u32 count) {
    for (const Known& known : m_sets) {
        if (known.set == set && known.count == count) return m_indexes[known.index];
    }
    std::vector<u32> keys(count);
    for (u32 i = 0; i < count; ++i) keys[i] = set[i].key;
    size_t index = 0;
    while (index < m_indexes.size() && m_indexes[index].keys() != keys) ++index;
    if (index == m_indexes.size()) m_indexes.emplace_back(std::move(keys));
    // A set made again at the same place with another count has a new index; the old entry is
    // never met again.
    m_sets.push_back(Known{set, count, index});
    return m_indexes[index];
}

int SetIndexes::first(const KeyVal* set, u32 count, u32 key) {
    if (set == nullptr) return -1;
    const int position = indexOf(set, count).find(key);
    // The set's keys are checked, not trusted: an answer that no longer holds is searched for
    // with the search from the front.
    if (position >= 0 && static_cast<u32>(position) < count && set[position].key == key) {
        return position;
    }
    return sensor_keys::indexOfKey(set, count, key);
}

void SetIndexes::clear() {
    m_sets.clear();
    m_indexes.clear();
}

int firstInMap(const FirstIndex& table, const keycmd* map, u32 rows, u32 key) {
    if (map == nullptr) return -1;
    const int row = table.find(key);
    if (row >= 0 && static_cast<u32>(row) < rows && map[row].key == key) return row;
    return searchMap(map, rows, key);
}

}  // namespace key_index
