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

constexpr const char* handlerNameOf(std::string_view handler, const char* qualified) {
    return handler == "NONE" ? "NULL" : qualified;
}

struct KeyCmdRow {
    u32 key;
    u32 ia_cmd;
    KeyCmdHandler handler;
    const char* key_name;
    const char* handler_name;
};

constexpr KeyCmdRow kKeyCmdRows[] = {
#define SENSOR_KEYCMD(name, key, cmd, handler, rules)     \
    {key, cmd, memberOf(&KeyCmdHandlers::handler), #name, \
     handlerNameOf(#handler, "&ISensorController::" #handler)},
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
};

constexpr u32 kKeyCmdRowCount = sensor_keys::kRowCount;
static_assert(kKeyCmdRowCount == 147, "the key-command map has 147 rows");

// Copies text into a fixed field, cut so that the terminator fits.
template <size_t N>
void copyText(char (&field)[N], const char* text) {
    const size_t length = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// The rows the map is built from, indexed by key.
const key_index::FirstIndex& tableIndex() {
    static const key_index::FirstIndex index = [] {
        std::vector<u32> keys;
        for (const KeyCmdRow& row : kKeyCmdRows) keys.push_back(row.key);
        return key_index::FirstIndex(keys);
    }();
    return index;
}

}  // namespace

KeyCmdHandler sensor_keys::handlerOf(u32 key) {
    for (const KeyCmdRow& row : kKeyCmdRows) {
        if (row.key == key) return row.handler;
    }
    return nullptr;
}

void ISensorController::buildKeyCmdMap() {
    SNS_OPERATION();
    const bool room = m_pKeyCmdMap != nullptr && m_nKeyCmdNum >= kKeyCmdRowCount;
    SNS_ASSERT(room, "m_pKeyCmdMap != NULL && m_nKeyCmdNum >= 147", "m_nKeyCmdNum(%u)\n",
               m_nKeyCmdNum);
    if (!room) return;
    for (u32 i = 0; i < kKeyCmdRowCount; ++i) {
        const KeyCmdRow& from = kKeyCmdRows[i];
        keycmd& row = m_pKeyCmdMap[i];
        row.key = from.key;
        row.ia_cmd = from.ia_cmd;
        row.handler = from.handler;
        copyText(row.key_name, from.key_name);
        copyText(row.handler_name, from.handler_name);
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
