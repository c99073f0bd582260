// The key-command map's one table as data for the rest of the library (internal): every list
// of keys that some part treats in its own way is derived here from the rule column of
// KeyCmdTable.def, so a key's rules live in its row and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ISensorController.h"

namespace sensor_keys {

// The rule flags of the table's fifth column. The high 32 bits carry the partner key of a
// light-type base key (LIGHT_BASE_OF).
enum Rule : std::uint64_t {
    PLAIN = 0,
    SCHEME_KEY = 1u << 0,         // one of the five scheme keys every set begins with
    SCHEME_MODE = 1u << 1,        // the scheme mode: set by scheme 0, spread to the others
    STORED_ONLY = 1u << 2,        // kept in the sets, never sent to the ISP
    DAY_NIGHT = 1u << 3,          // shared by schemes 0 and 1 while they follow day and night
    LIGHT_BASE = 1u << 4,         // base key of a light-type pair (live unless intelligent)
    LIGHT_INTELLIGENT = 1u << 5,  // intelligent key: applied through its base key's row
    CH2_DIRECT = 1u << 6,         // on channel 2 its handler is called directly, result ignored
    CH2_NOTIFY = 1u << 7,         // on channel 2 only the video module is told
    LENS_LOCK = 1u << 8,          // its command lies in the range the host's lens lock blocks
    ONE_SHOT = 1u << 9,           // a one-shot action, dropped while a whole set is re-applied
    IR_CACHE_ONLY = 1u << 10,     // read from the cache only; missing, it reads as -1
    STYLE_DEFAULT = 1u << 11,     // the style's own value may override the ISP's default
    STYLE_OWN_LIST = 1u << 12,    // 200 + n offers the style's own combo items, default n
    RANGE_QUERY = 1u << 13,       // the host may ask for its allowed values
};

constexpr std::uint64_t LIGHT_BASE_OF(u32 intelligentKey) {
    return LIGHT_BASE | (static_cast<std::uint64_t>(intelligentKey) << 32);
}

// The rules that say how a row without handler (NONE) is handled.
inline constexpr std::uint64_t kHandledWithoutHandler =
    SCHEME_MODE | STORED_ONLY | LIGHT_INTELLIGENT;

struct Row {
    u32 key;
    u32 cmd;
    std::uint64_t rules;
    bool hasHandler;
    std::string_view handler;
};

inline constexpr Row kRows[] = {
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) \
    {key, cmd, static_cast<std::uint64_t>(rules), std::string_view(#handler) != "NONE", #handler},
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
};

// The number of rows of the map: also the most pairs a parameter set can hold, since the
// factory set is taken into one map's worth of entries. Every count of keys derives from it.
inline constexpr u32 kRowCount = static_cast<u32>(std::size(kRows));
// The rows a controller allocates for the map before its first init (m_nKeyCmdNum until then):
// the first factory set is taken into that many entries, so the table fits in it.
inline constexpr u32 kMapRoom = 150;
static_assert(kRowCount <= kMapRoom, "the key table outgrew the map's first allocation");

constexpr u32 flagsOf(const Row& row) {
    return static_cast<u32>(row.rules);
}
constexpr u32 partnerOf(const Row& row) {
    return static_cast<u32>(row.rules >> 32);
}

template <Rule R>
constexpr size_t countWith() {
    size_t n = 0;
    for (const Row& row : kRows) n += (flagsOf(row) & R) != 0 ? 1 : 0;
    return n;
}

// The keys of the rows with rule R, in table order.
template <Rule R>
constexpr std::array<u32, countWith<R>()> keysWith() {
    std::array<u32, countWith<R>()> keys{};
    size_t n = 0;
    for (const Row& row : kRows) {
        if ((flagsOf(row) & R) != 0) keys[n++] = row.key;
    }
    return keys;
}

// A light-type pair: the base key and its intelligent key.
struct LightPair {
    u32 base;
    u32 intelligent;
};
constexpr std::array<LightPair, countWith<LIGHT_BASE>()> lightPairs() {
    std::array<LightPair, countWith<LIGHT_BASE>()> pairs{};
    size_t n = 0;
    for (const Row& row : kRows) {
        if ((flagsOf(row) & LIGHT_BASE) != 0) pairs[n++] = {row.key, partnerOf(row)};
    }
    return pairs;
}

// The commands of the rows with rule R span [first, last].
template <Rule R>
constexpr u32 firstCmdWith() {
    u32 first = 0xFFFFFFFFu;
    for (const Row& row : kRows) {
        if ((flagsOf(row) & R) != 0 && row.cmd < first) first = row.cmd;
    }
    return first;
}
template <Rule R>
constexpr u32 lastCmdWith() {
    u32 last = 0;
    for (const Row& row : kRows) {
        if ((flagsOf(row) & R) != 0 && row.cmd > last) last = row.cmd;
    }
    return last;
}

// The ISP command of a key's row; the key itself for a key without row.
constexpr u32 cmdOf(u32 key) {
    for (const Row& row : kRows) {
        if (row.key == key) return row.cmd;
    }
    return key;
}

template <size_t N>
constexpr bool contains(const std::array<u32, N>& keys, u32 key) {
    for (u32 k : keys) {
        if (k == key) return true;
    }
    return false;
}

// The one lookup of a key in a parameter set: the index of the first entry holding it, -1 when
// none.
inline int indexOfKey(const KeyVal* set, u32 count, u32 key) {
    for (u32 i = 0; i < count; ++i) {
        if (set[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

// The handler of a key's row, null for a key without row or a NONE row.
KeyCmdHandler handlerOf(u32 key);

inline constexpr auto kSchemeModeKeys = keysWith<SCHEME_MODE>();
inline constexpr auto kStoredOnlyKeys = keysWith<STORED_ONLY>();
inline constexpr auto kSchemeKeys = keysWith<SCHEME_KEY>();
inline constexpr auto kDayNightKeys = keysWith<DAY_NIGHT>();
inline constexpr auto kLightPairs = lightPairs();
inline constexpr auto kChannel2DirectKeys = keysWith<CH2_DIRECT>();
inline constexpr auto kChannel2NotifyKeys = keysWith<CH2_NOTIFY>();
inline constexpr auto kIrCacheOnlyKeys = keysWith<IR_CACHE_ONLY>();
inline constexpr auto kStyleDefaultKeys = keysWith<STYLE_DEFAULT>();
inline constexpr auto kStyleOwnListKeys = keysWith<STYLE_OWN_LIST>();
inline constexpr auto kRangeQueryKeys = keysWith<RANGE_QUERY>();
inline constexpr u32 kLensLockFirst = firstCmdWith<LENS_LOCK>();
inline constexpr u32 kLensLockLast = lastCmdWith<LENS_LOCK>();

// --- what the table must say about its rows, checked when the library is built ---

// A row without handler must carry a rule that says how its key is handled; without one the
// parameter engine would call a null handler.
constexpr bool everyRowWithoutHandlerHasARule() {
    for (const Row& row : kRows) {
        if (!row.hasHandler && (row.rules & kHandledWithoutHandler) == 0) return false;
    }
    return true;
}
static_assert(everyRowWithoutHandlerHasARule(),
              "KeyCmdTable.def: a row with handler NONE needs a rule saying how it is handled "
              "(SCHEME_MODE, STORED_ONLY or LIGHT_INTELLIGENT)");

// A rule that calls the row's own handler needs one.
constexpr bool directRowsHaveHandlers() {
    for (const Row& row : kRows) {
        if ((flagsOf(row) & (CH2_DIRECT | LIGHT_BASE)) != 0 && !row.hasHandler) return false;
    }
    return true;
}
static_assert(directRowsHaveHandlers(),
              "KeyCmdTable.def: CH2_DIRECT and LIGHT_BASE rows need "
              "a handler");

// Every intelligent row is the partner of exactly one base row, and the other way round.
constexpr bool lightPairsMatch() {
    for (const Row& row : kRows) {
        if ((flagsOf(row) & LIGHT_INTELLIGENT) == 0) continue;
        size_t bases = 0;
        for (const LightPair& pair : kLightPairs) bases += pair.intelligent == row.key ? 1 : 0;
        if (bases != 1) return false;
    }
    for (const LightPair& pair : kLightPairs) {
        if (pair.intelligent == 0 || pair.intelligent == pair.base) return false;
    }
    return true;
}
static_assert(lightPairsMatch(), "KeyCmdTable.def: light-type pairs do not match up");

// One-shot actions are exactly the rows whose handler drops them during a re-apply.
constexpr bool oneShotRowsUseTheirHandler() {
    for (const Row& row : kRows) {
        if (((flagsOf(row) & ONE_SHOT) != 0) != (row.handler == "doIaCmd_User")) return false;
    }
    return true;
}
static_assert(oneShotRowsUseTheirHandler(),
              "KeyCmdTable.def: ONE_SHOT marks exactly the doIaCmd_User rows");

// The lens lock blocks a range of commands: every row inside it carries the rule.
constexpr bool lensLockRangeIsMarked() {
    for (const Row& row : kRows) {
        const bool inside = row.cmd >= kLensLockFirst && row.cmd <= kLensLockLast;
        if (inside != ((flagsOf(row) & LENS_LOCK) != 0)) return false;
    }
    return true;
}
static_assert(lensLockRangeIsMarked(), "KeyCmdTable.def: LENS_LOCK marks the lens command range");

// The scheduler reads the window of a set by position: the scheme keys lead every set.
static_assert(kSchemeKeys.size() == 5, "KeyCmdTable.def: five scheme keys");

}  // namespace sensor_keys
