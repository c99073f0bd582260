// Indexed key lookups with the answers of a search from the front: the first entry of a
// parameter set holding a key, and the first row of the key-command map holding it. An index
// of first occurrences proposes a position, which is checked against the array itself; a key
// the index does not hold, or a position that no longer holds it, is searched along the array.
// Internal to the library.
#pragma once
#include <vector>

#include "ISensorController.h"

namespace key_index {

// The first position of each key of one key sequence (open addressing).
class FirstIndex {
  public:
    FirstIndex() = default;
    explicit FirstIndex(std::vector<u32> keys);

    // The first position holding key, -1 when the sequence does not hold it.
    int find(u32 key) const;
    const std::vector<u32>& keys() const { return m_keys; }

  private:
    struct Slot {
        u32 key;
        u32 position;  // kEmpty when the slot is free
    };
    static constexpr u32 kEmpty = 0xFFFFFFFFu;

    u32 slotOf(u32 key) const;

    std::vector<u32> m_keys;
    std::vector<Slot> m_slots;  // 2^m_bits of them, at least twice the keys
    u32 m_bits = 0;
};

// The indexes of one owner's parameter sets: the index of a set is made at its first lookup and
// kept until clear(); sets with the same keys share one. Not locked: its owner's state guards it.
class SetIndexes {
  public:
    // The first entry of `set` (count entries) holding key, -1 when none: the answer of the
    // search along the set.
    int first(const KeyVal* set, u32 count, u32 key);
    // Drops every index, before the sets are released or made again.
    void clear();

  private:
    struct Known {
        const KeyVal* set;
        u32 count;
        size_t index;  // in m_indexes
    };
    const FirstIndex& indexOf(const KeyVal* set, u32 count);

    std::vector<Known> m_sets;
    std::vector<FirstIndex> m_indexes;
};

// The first of `rows` rows of `map` holding key, -1 when none; `table` indexes the rows the map
// is built from.
int firstInMap(const FirstIndex& table, const keycmd* map, u32 rows, u32 key);

}  // namespace key_index
