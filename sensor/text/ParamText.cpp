// Parameter text "(k,v)(k,v)..." and correction of values against the ISP's dynamic ranges.
#include "text/ParamText.h"

#include <cstdlib>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"

SNS_DIAG_FILE(SensorKeyVal)

namespace {

// Reads a decimal integer at p with the rules of the C scanner's %d and moves p past it;
// false, p unchanged, when no number stands there.
bool scanInt(const char*& p, s32& value) {
    // 64 bits whatever the size of long (32 on the camera), so that a number up to 64 bits
    // keeps its low 32 bits on every target.
    char* end = nullptr;
    const long long number = std::strtoll(p, &end, 10);
    if (end == p) return false;
    value = static_cast<s32>(static_cast<u32>(static_cast<unsigned long long>(number)));
    p = end;
    return true;
}

// Scans "(%d,%d)" from the start of a piece; a number that does not scan keeps its value.
void scanPair(const char* piece, s32& key, s32& value) {
    const char* p = piece;
    if (*p++ != '(' || !scanInt(p, key)) return;
    if (*p++ != ',') return;
    scanInt(p, value);
}

}  // namespace

namespace sensor::text {

s32 toInt(const std::string& text) {
    const char* p = text.c_str();
    s32 value = 0;
    return scanInt(p, value) ? value : 0;
}

u32 listedCount(const sensor::debug::Operation& sns_op, const dnaCmdList& list) {
    SNS_ASSERT(list.cmd_cnt <= IA_DNA_CMD_MAX, "dnaCmdList.cmd_cnt <= IA_DNA_CMD_MAX",
               "cmd_cnt(%u)\n", list.cmd_cnt);
    return list.cmd_cnt <= IA_DNA_CMD_MAX ? list.cmd_cnt : static_cast<u32>(IA_DNA_CMD_MAX);
}

int str2st(const sensor::debug::Operation& sns_op, const std::string& text, KeyVal* p_pKeyval,
           u32* count, u32 capacity) {
    *count = 0;
    u32 dropped = 0;
    s32 key = 0;
    s32 value = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('(', pos);
        if (open == std::string::npos || open == text.size() - 1) break;
        // The ")" is searched from pos, so it may stand before the "(".
        const size_t close = text.find(')', pos);
        if (close == std::string::npos) break;
        // A ")" just before the "(" leaves an empty piece, which scans nothing.
        if (close + 1 != open) scanPair(text.c_str() + open, key, value);
        if (*count < capacity) {
            p_pKeyval[*count].key = static_cast<u32>(key);
            p_pKeyval[*count].value = value;
            ++*count;
        } else {
            ++dropped;
        }
        pos = close + 1;
    }
    SNS_ASSERT(0 == dropped, "0 == dropped", "capacity(%u) dropped(%u)\n", capacity, dropped);
    return static_cast<int>(dropped);
}

}  // namespace sensor::text

void keyval_st2str(std::string& out, KeyVal* p_pKeyval, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        out += '(';
        out += std::to_string(static_cast<s32>(p_pKeyval[i].key));
        out += ',';
        out += std::to_string(p_pKeyval[i].value);
        out += ')';
    }
}

int keyval_str2st(const std::string& text, KeyVal* p_pKeyval, u32* count) {
    SNS_OPERATION();
    return sensor::text::str2st(sns_op, text, p_pKeyval, count, sensor::controls::kRowCount);
}

int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 count) {
    SNS_OPERATION();
    SNS_ASSERT(NULL != p_pKeyval, "NULL != p_pKeyval", "");
    if (p_pKeyval == nullptr) return SNS_SUCCESS;

    dnaCmdList cmdList{};
    const int listed =
        ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &cmdList);
    SNS_ASSERT(SNS_SUCCESS == listed,
               "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
               "IA_CMD_OPT_GET, (void*)(&dnaCmdList))",
               "");
    if (listed != SNS_SUCCESS) return SNS_SUCCESS;

    const u32 cmdCount = sensor::text::listedCount(sns_op, cmdList);
    for (u32 c = 0; c < cmdCount; ++c) {
        const int index = sensor::controls::indexOfKey(p_pKeyval, count, cmdList.cmd_list[c]);
        SNS_ASSERT(-1 != index, "-1 != index", "");
        if (index < 0) continue;
        KeyVal& entry = p_pKeyval[index];
        SNS_TRACE(dbg, "before correct: (%d,%d)\n", static_cast<s32>(entry.key), entry.value);
        const int corrected = ia_ioctrl_v2(p_nChannel_id, static_cast<ia_cmd_e>(entry.key),
                                           IA_CMD_OPT_CORRECT_PARAM, &entry.value);
        SNS_ASSERT(SNS_SUCCESS == corrected,
                   "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
                   "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)",
                   "");
        SNS_TRACE_NOLOC(dbg, "after correct: (%d,%d)\n", static_cast<s32>(entry.key), entry.value);
    }
    return SNS_SUCCESS;
}
