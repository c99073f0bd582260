// The simulated ISP that answers the stand-in's ia_ioctrl_v2, and its simulation controls. One
// mutex guards the whole state; every call is logged with its data words as they stand when it
// returns.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "ProcessSimulation.h"
#include "ia/ia_ioctrl.h"
#include "sim/PlatformSim.h"

namespace {

using Words = std::array<s32, 4>;

// What one channel holds, made on first use. A missing entry has a meaning of its own: an unset
// value reads as zeros, a command without a range makes option 2 fail, and an unset status is 0.
struct ChannelState {
    std::unordered_map<u32, Words> values;
    std::unordered_map<u32, ia_dynamic_params_attr_st> ranges;
    std::vector<u32> dynamicOrder;  // dynamic commands in the order first added
    // Forced results by command and option. Only nonzero ones are kept, so finding an entry means
    // the call must not be executed.
    std::map<std::pair<u32, u32>, int> results;
    std::unordered_map<u32, std::string> texts;
    std::unordered_map<u32, s32> execStatus;
};

struct IspState {
    std::mutex mutex;
    std::unordered_map<int, ChannelState> channels;
    std::deque<platform_sim::IspCall> calls;
};

IspState& state() {
    static IspState isp;
    return isp;
}

// Words in the record of a command: day/night thresholds three, switching times and the
// sensor check four, every other command one.
size_t recordWords(u32 cmd) {
    // No count may exceed the four words of Words, since execute copies this many in and out of a
    // stored record.
    switch (cmd) {
        case 145:
        case 146:
        case 154:
            return 3;
        case 149:
        case 150:
        case 151:
        case 152:
        case IA_CMD_UI_SENSOR_CHECK:
            return 4;
        default:
            return 1;
    }
}

// Words the call log shows: none for the command list, the range and the text; the status
// word for option 4; otherwise the command's record.
size_t loggedWords(u32 cmd, u32 option) {
    // The log reads the caller's data as s32 words, so records of another shape are left out.
    if (option == IA_CMD_OPT_GET_PARAM_RNAGE) return 0;
    if (option == IA_CMD_OPT_GET &&
        (cmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET || cmd == IA_CMD_UI_CAMERA_VERSION)) {
        return 0;
    }
    return option == IA_CMD_OPT_GET_EXEC_STATUS ? 1 : recordWords(cmd);
}

// The log keeps the latest calls only, so a long run (a fuzzer, a long scenario) holds a
// bounded amount of memory.
void logCall(IspState& isp, int channel, u32 cmd, u32 option, const s32* words, size_t count) {
    // Dropping the oldest call before adding one keeps the size within the limit.
    if (isp.calls.size() >= platform_sim::kIspCallLogLimit) isp.calls.pop_front();
    isp.calls.push_back({channel, cmd, option, std::vector<s32>(words, words + count)});
}

void fillCommandList(const ChannelState& ch, dnaCmdList& list) {
    // Commands beyond the sixteenth are left out, in the order first added; unused entries of the
    // list read as zero.
    const size_t count = std::min<size_t>(ch.dynamicOrder.size(), IA_DNA_CMD_MAX);
    std::memset(&list, 0, sizeof list);
    list.cmd_cnt = static_cast<u32>(count);
    std::copy_n(ch.dynamicOrder.begin(), count, list.cmd_list);
}

void writeText(const ChannelState& ch, u32 cmd, char* buffer) {
    const auto found = ch.texts.find(cmd);
    // The buffer must hold IA_VERSION_TEXT_LEN bytes: a text of 60 characters is cut to 49 and the
    // terminator goes to index 49. Without a text the result is an empty string.
    const size_t length = found == ch.texts.end()
                              ? 0
                              : std::min<size_t>(found->second.size(), IA_VERSION_TEXT_LEN - 1);
    if (length > 0) std::memcpy(buffer, found->second.data(), length);
    buffer[length] = '\0';
}

// The value the ISP accepts in place of a stored one.
s32 corrected(const ia_dynamic_params_attr_st& range, s32 value) {
    if (range.kind == 0) {
        // The count is limited to the array's size, so a larger items_cnt cannot lead the search
        // past `item`. With 10, 20, 30 listed and default 20, 30 stays and 25 becomes 20.
        const u32 count = std::min<u32>(range.items_cnt, IA_DNA_ITEM_MAX);
        const bool listed = std::find(range.item, range.item + count, value) != range.item + count;
        return listed ? value : range.def_value;
    }
    // std::clamp needs its lower bound not above the upper one, which the inner min ensures. In
    // 0..100, 130 becomes 100; with min 10 and max 5, every value becomes 5.
    return std::clamp(value, std::min(range.min_value, range.max_value), range.max_value);
}

int execute(ChannelState& ch, u32 cmd, u32 option, void* data) {
    s32* value = static_cast<s32*>(data);
    const size_t words = recordWords(cmd);
    switch (option) {
        case IA_CMD_OPT_SET: {
            // The value is stored without a look at the command's range; only option 3 corrects. A
            // new record starts as zeros, so words the command does not use stay 0.
            Words& stored = ch.values[cmd];
            std::copy_n(value, words, stored.begin());
            return 0;
        }
        case IA_CMD_OPT_GET: {
            if (cmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET) {
                fillCommandList(ch, *static_cast<dnaCmdList*>(data));
                return 0;
            }
            if (cmd == IA_CMD_UI_CAMERA_VERSION) {
                writeText(ch, cmd, static_cast<char*>(data));
                return 0;
            }
            const auto found = ch.values.find(cmd);
            if (found == ch.values.end()) {
                // Reading an unset command gives zeros but stores nothing, so getIspValue still
                // reports it as not held.
                std::fill_n(value, words, 0);
            } else {
                std::copy_n(found->second.begin(), words, value);
            }
            return 0;
        }
        case IA_CMD_OPT_GET_PARAM_RNAGE: {
            const auto found = ch.ranges.find(cmd);
            // The caller's record is left untouched here.
            if (found == ch.ranges.end()) return -1;
            *static_cast<ia_dynamic_params_attr_st*>(data) = found->second;
            return 0;
        }
        case IA_CMD_OPT_CORRECT_PARAM: {
            const auto found = ch.ranges.find(cmd);
            // Without a range the value passes unchanged, and the call still succeeds.
            if (found != ch.ranges.end()) *value = corrected(found->second, *value);
            return 0;
        }
        case IA_CMD_OPT_GET_EXEC_STATUS: {
            const auto found = ch.execStatus.find(cmd);
            *value = found == ch.execStatus.end() ? 0 : found->second;
            return 0;
        }
        default:
            return -1;
    }
}

}  // namespace

int platform_sim::ProcessSimulation::ispCall(int channel, ia_cmd_e cmd, u32 option, void* data) {
    IspState& isp = state();
    std::lock_guard<std::mutex> guard(isp.mutex);
    // Checked before the forced results, so a null pointer gives -1 even where another result is
    // forced. The call is logged without words.
    if (data == nullptr) {
        logCall(isp, channel, cmd, option, nullptr, 0);
        return -1;
    }
    ChannelState& ch = isp.channels[channel];
    // A forced result does nothing; the data words are logged as the caller left them.
    const auto forced = ch.results.find({cmd, option});
    const int result = forced != ch.results.end() ? forced->second : execute(ch, cmd, option, data);
    const size_t words = loggedWords(cmd, option);
    // Logged after execution, so a get shows the values returned and option 3 the corrected value.
    logCall(isp, channel, cmd, option, static_cast<const s32*>(data), words);
    return result;
}

namespace platform_sim {

namespace {

// Runs `change` with the mutex held, creating the channel if needed. The mutex is not recursive,
// so `change` must not call anything that locks it again.
template <typename Change>
void withChannel(int ch, Change change) {
    IspState& isp = state();
    std::lock_guard<std::mutex> guard(isp.mutex);
    change(isp.channels[ch]);
}

}  // namespace

void resetIsp() {
    IspState& isp = state();
    std::lock_guard<std::mutex> guard(isp.mutex);
    isp.channels.clear();
    isp.calls.clear();
}

void setIspValue(int ch, u32 cmd, s32 v) {
    // Only the first word changes; the others of a longer record keep their values.
    withChannel(ch, [&](ChannelState& s) { s.values[cmd][0] = v; });
}

bool getIspValue(int ch, u32 cmd, s32& v) {
    bool held = false;
    withChannel(ch, [&](ChannelState& s) {
        const auto found = s.values.find(cmd);
        held = found != s.values.end();
        // `v` keeps the caller's value when nothing is stored.
        if (held) v = found->second[0];
    });
    return held;
}

void setIspRange(int ch, u32 cmd, const ia_dynamic_params_attr_st& r) {
    withChannel(ch, [&](ChannelState& s) {
        // Only a newly inserted range adds to the order, so replacing one keeps the command's
        // place and never lists it twice.
        if (s.ranges.insert_or_assign(cmd, r).second) s.dynamicOrder.push_back(cmd);
    });
}

void setIspResult(int ch, u32 cmd, u32 option, int result) {
    withChannel(ch, [&](ChannelState& s) {
        // Zero lifts the forced result, and the call is executed again.
        if (result == 0) {
            s.results.erase({cmd, option});
        } else {
            s.results[{cmd, option}] = result;
        }
    });
}

void setIspText(int ch, u32 cmd, const std::string& text) {
    // Kept whole here and shortened only when read; execute reads just the text of
    // IA_CMD_UI_CAMERA_VERSION.
    withChannel(ch, [&](ChannelState& s) { s.texts[cmd] = text; });
}

void setIspExecStatus(int ch, u32 cmd, s32 status) {
    withChannel(ch, [&](ChannelState& s) { s.execStatus[cmd] = status; });
}

std::vector<IspCall> ispCalls() {
    IspState& isp = state();
    std::lock_guard<std::mutex> guard(isp.mutex);
    return {isp.calls.begin(), isp.calls.end()};
}

void clearIspCalls() {
    IspState& isp = state();
    std::lock_guard<std::mutex> guard(isp.mutex);
    isp.calls.clear();
}

// Copying and emptying under one lock means that no call made by another thread in between is
// lost, as could happen with ispCalls followed by clearIspCalls.
std::vector<IspCall> takeIspCalls() {
    IspState& isp = state();
    std::lock_guard<std::mutex> guard(isp.mutex);
    std::vector<IspCall> calls(std::make_move_iterator(isp.calls.begin()),
                               std::make_move_iterator(isp.calls.end()));
    // The moved-from entries still stand in the deque until this removes them.
    isp.calls.clear();
    return calls;
}

}  // namespace platform_sim
