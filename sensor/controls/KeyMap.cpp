// The key-command map and the generic dispatch to the ISP.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "ISensorController.h"
#include "controls/IspOwnCommand.h"
#include "controls/KeyIndex.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"

SNS_DIAG_FILE(ISensorController)

namespace {

// Names the handlers of the table: NONE marks the rows without one. Deriving from the
// controller lets &KeyCmdHandlers::doIaCmd name the controller's own member.
struct KeyCmdHandlers : ISensorController {
    static constexpr std::nullptr_t NONE = nullptr;
};

constexpr KeyCmdHandler memberOf(KeyCmdHandler handler) {
    return handler;
}
constexpr KeyCmdHandler memberOf(const std::nullptr_t*) {
    return nullptr;
}

// The table as the library keeps it: no pointer in a row, so that loading the library
// relocates nothing in it. A row names its handler by its number in kHandlers; the names are
// NUL-ended texts one after another.
using sensor_keys::kRows;

// Every row's handler, for the constant tables below only.
constexpr KeyCmdHandler kRowHandlers[] = {
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) memberOf(&KeyCmdHandlers::handler),
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
};

// The key names, in table order.
constexpr char kKeyNames[] =
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) #name "\0"
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
    ;

// Whether row i is the first with its handler: the handlers are numbered in that order.
constexpr bool firstWithHandler(size_t i) {
    for (size_t j = 0; j < i; ++j) {
        if (kRows[j].handler == kRows[i].handler) return false;
    }
    return true;
}

// The name the map shows for the handler of a row.
constexpr std::string_view kHandlerPrefix = "&ISensorController::";
constexpr std::string_view kNoHandler = "NULL";
constexpr size_t shownLength(const sensor_keys::Row& row) {
    return row.hasHandler ? kHandlerPrefix.size() + row.handler.size() : kNoHandler.size();
}

struct Handler {
    KeyCmdHandler member;
    u16 nameAt;  // in kHandlerNames
};

constexpr size_t handlerCount() {
    size_t n = 0;
    for (size_t i = 0; i < std::size(kRows); ++i) n += firstWithHandler(i) ? 1 : 0;
    return n;
}
constexpr size_t handlerNamesSize() {
    size_t size = 0;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (firstWithHandler(i)) size += shownLength(kRows[i]) + 1;
    }
    return size;
}
static_assert(handlerNamesSize() <= 0xFFFF);

// The handlers' names, in the order of kHandlers.
constexpr auto kHandlerNames = [] {
    std::array<char, handlerNamesSize()> text{};
    size_t at = 0;
    const auto put = [&](std::string_view part) {
        for (char c : part) text[at++] = c;
    };
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (!firstWithHandler(i)) continue;
        if (kRows[i].hasHandler) {
            put(kHandlerPrefix);
            put(kRows[i].handler);
        } else {
            put(kNoHandler);
        }
        text[at++] = '\0';
    }
    return text;
}();

constexpr auto kHandlers = [] {
    std::array<Handler, handlerCount()> handlers{};
    size_t n = 0;
    size_t nameAt = 0;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (!firstWithHandler(i)) continue;
        handlers[n++] = {kRowHandlers[i], static_cast<u16>(nameAt)};
        nameAt += shownLength(kRows[i]) + 1;
    }
    return handlers;
}();

// The number of a row's handler: the count of first rows before the first row with it.
constexpr u8 handlerNumberOf(size_t row) {
    size_t first = 0;
    while (kRows[first].handler != kRows[row].handler) ++first;
    u8 number = 0;
    for (size_t i = 0; i < first; ++i) number += firstWithHandler(i) ? 1 : 0;
    return number;
}

struct KeyCmdRow {
    u16 key;
    u16 ia_cmd;
    u8 handler;  // in kHandlers
};

constexpr bool keysAndCommandsFitRows() {
    for (const sensor_keys::Row& row : kRows) {
        if (row.key > 0xFFFF || row.cmd > 0xFFFF) return false;
    }
    return true;
}
static_assert(keysAndCommandsFitRows(), "a key or an ISP command needs more than 16 bits");

constexpr auto kKeyCmdRows = [] {
    std::array<KeyCmdRow, std::size(kRows)> rows{};
    for (size_t i = 0; i < std::size(kRows); ++i) {
        rows[i] = {static_cast<u16>(kRows[i].key), static_cast<u16>(kRows[i].cmd),
                   handlerNumberOf(i)};
    }
    return rows;
}();

constexpr u32 kKeyCmdRowCount = sensor_keys::kRowCount;

// Copies text into a fixed field, cut so that the terminator fits.
template <size_t N>
void copyText(char (&field)[N], const char* text) {
    const size_t length = strnlen(text, N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// The rows the map is built from, indexed by key.
const key_index::FirstIndex& tableIndex() {
    static const key_index::FirstIndex index = [] {
        std::vector<u32> keys;
        keys.reserve(kKeyCmdRows.size());
        for (const KeyCmdRow& row : kKeyCmdRows) keys.push_back(row.key);
        return key_index::FirstIndex(keys);
    }();
    return index;
}

}  // namespace

KeyCmdHandler sensor_keys::handlerOf(u32 key) {
    for (const KeyCmdRow& row : kKeyCmdRows) {
        if (row.key == key) return kHandlers[row.handler].member;
    }
    return nullptr;
}

void ISensorController::buildKeyCmdMap() {
    SNS_OPERATION();
    const bool room = m_pKeyCmdMap != nullptr && m_nKeyCmdNum >= kKeyCmdRowCount;
    SNS_ASSERT(room, "m_pKeyCmdMap != NULL && m_nKeyCmdNum >= rows", "m_nKeyCmdNum(%u) rows(%u)\n",
               m_nKeyCmdNum, kKeyCmdRowCount);
    if (!room) return;
    const char* keyName = kKeyNames;
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        const KeyCmdRow& from = kKeyCmdRows[i];
        const Handler& handler = kHandlers[from.handler];
        keycmd& row = m_pKeyCmdMap[i];
        row.key = from.key;
        row.ia_cmd = from.ia_cmd;
        row.handler = handler.member;
        copyText(row.key_name, keyName);
        copyText(row.handler_name, &kHandlerNames[handler.nameAt]);
        keyName += std::strlen(keyName) + 1;
    }
    m_nKeyCmdNum = kKeyCmdRowCount;
}

int ISensorController::findFromKeyCmdMap(const keycmd* map, u32 key, keycmd& row) {
    SNS_OPERATION();
    const int found = key_index::firstInMap(tableIndex(), map, m_nKeyCmdNum, key);
    if (found >= 0) {
        row = map[found];
        return found;
    }
    SNS_TRACE_NOLOC(dbg, "cand not find key-cmd while key=%d\n", static_cast<int>(key));
    return -1;
}

int ISensorController::doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    SNS_TRACE(dbg,
              "====================== cmd:%d dir:%d val:%d ======m_nCameraID=(%d)"
              "===============begin\n",
              static_cast<int>(p_nKey), static_cast<int>(p_nDir), *static_cast<int*>(p_pVal),
              m_nCameraID);
    if (m_objZoomFocusParam.getLockZoomFocusEnable() && p_nKey >= sensor_keys::kLensLockFirst &&
        p_nKey <= sensor_keys::kLensLockLast) {
        return 0;
    }
    const int result = ia_ioctrl_v2(m_nCameraID - 1, static_cast<ia_cmd_e>(p_nKey), p_nDir, p_pVal);
    SNS_TRACE(dbg, "====================== cmd:%d dir:%d val:%d =====================end\n",
              static_cast<int>(p_nKey), static_cast<int>(p_nDir), *static_cast<int*>(p_pVal));
    return result;
}

int ISensorController::doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    // A whole parameter set being re-applied must not replay the one-shot lens actions it holds.
    if ((m_nFlags.load() & oneshot_ignore_mask) == 0) return doIaCmd(p_nKey, p_nDir, p_pVal);
    SNS_TRACE(dbg, "ignored auto focus once !!!\n");
    return 0;
}

int sendAsOwnCommand(ISensorController& c, u32 cmd, u32 option, s32& value) {
    constexpr size_t kLargestRecord = std::max(
        {sizeof(s32), sizeof(dn_thr_st), sizeof(dn_time_st), sizeof(s32) * 4, sizeof(dnaCmdList),
         size_t{IA_VERSION_TEXT_LEN}, sizeof(ia_dynamic_params_attr_st)});
    std::array<s32, (kLargestRecord + sizeof(s32) - 1) / sizeof(s32)> record{};
    record[0] = value;
    const int result = c.doIaCmd(cmd, option, record.data());
    value = record[0];
    return result;
}
