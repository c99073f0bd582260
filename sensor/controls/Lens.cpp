// Lens, exposure and illumination operations of the host. The direct wrappers send one or two
// ISP commands through doIaCmd and leave the cache alone; the illumination switches, the white
// light mode and the shutter operations go through setParameter, so they are cached in the
// scheme in force. Every operation answers 1 on success and 0 on failure.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "technic/StringHandler.h"
#include "util/Find.h"

SNS_DIAG_FILE(ISensorController)

namespace {

using sensor::controls::cmdOf;

// ISP commands of the direct wrappers.
constexpr u32 kFocusModeCmd = cmdOf(KEY_AUTO_FOCUS_MODE);
constexpr u32 kFocusPositionCmd = cmdOf(KEY_MF_POSITION);
constexpr u32 kFocusNearCmd = cmdOf(KEY_FOCUS_NEAR);
constexpr u32 kFocusFarCmd = cmdOf(KEY_FOCUS_FAR);
constexpr u32 kZoomPositionCmd = cmdOf(KEY_MZ_POSITION);
constexpr u32 kZoomInCmd = cmdOf(KEY_ZOOM_IN);
constexpr u32 kZoomOutCmd = cmdOf(KEY_ZOOM_OUT);
constexpr u32 kExposeModeCmd = cmdOf(KEY_EXPOSE_MODE);
constexpr u32 kIrisPositionCmd = cmdOf(KEY_IRIS_POSITION);
constexpr u32 kIrisUpCmd = cmdOf(KEY_IRIS_UP);
constexpr u32 kIrisDownCmd = cmdOf(KEY_IRIS_DOWN);
constexpr u32 kIrSwitchCmd = cmdOf(KEY_IR_SWITCH);
constexpr u32 kWhiteSwitchCmd = cmdOf(KEY_WHITE_SWITCH);
constexpr u32 kWhiteModeCmd = cmdOf(KEY_WHITE_MODE);
constexpr u32 kWdrModeCmd = cmdOf(KEY_WDR_MODE);
constexpr u32 kShutterCmd = cmdOf(KEY_MAX_SHUTTER);
constexpr u32 kPtzRunStateCmd = 1632;
constexpr u32 kAfStatisticCmd = 1648;

// Iris steps and positions need the exposure mode that lets the host drive the iris.
constexpr s32 kManualIrisExposeMode = 3;

// Zoom motor positions T0..T15 at which the zoom ratio is 1x..16x.
constexpr std::array<u32, 16> kZoomRatioTable = {16384, 24576, 27264, 28672, 29056, 29440,
                                                 29728, 30016, 30208, 30400, 30560, 30720,
                                                 30912, 31104, 31232, 31424};
constexpr u32 kRatioUnit = 1000;  // ratios are reported in thousandths

// Zoom ratio in thousandths, linear between the table points. Positions beyond the last point
// report the last ratio.
u32 zoomRatio(u32 position) {
    if (position <= kZoomRatioTable.front()) return kRatioUnit;
    for (u32 k = 1; k < kZoomRatioTable.size(); ++k) {
        const u32 low = kZoomRatioTable[k - 1];
        const u32 high = kZoomRatioTable[k];
        if (position > low && position <= high) {
            return (k + 1) * kRatioUnit - ((high - position) * kRatioUnit) / (high - low);
        }
    }
    return kZoomRatioTable.size() * kRatioUnit;
}

int succeeded(int ispResult) {
    return ispResult == SNS_SUCCESS ? 1 : 0;
}

constexpr sensor::debug::Operation kExchange{sns_file, "doIaCmd",
                                             "int ISensorController::doIaCmd(u32, u32, void*)"};

// One exchange on the caller's word: a GET writes into it, a SET sends it. Under the mutex, as
// the host's zoom and focus settings that doIaCmd reads are written under it; entered again from
// a call of the controller, a GET answers and anything else is refused.
int exchange(ISensorController& c, u32 cmd, u32 option, void* word) {
    const auto access =
        option == IA_CMD_OPT_GET ? sensor::lock::Access::read : sensor::lock::Access::change;
    sensor::lock::ControllerLock lock(c.m_objMutex, access, sns_file, "doIaCmd", __LINE__);
    if (lock.refused()) return 0;
    return succeeded(c.doIaCmd(cmd, option, word));
}

// Sends a value from a word of its own, so the caller's value is never overwritten.
int sendValue(ISensorController& c, u32 cmd, s32 value) {
    return exchange(c, cmd, IA_CMD_OPT_SET, &value);
}

// Iris operations: the exposure mode first; the iris command only if the ISP accepted it.
int sendIrisCommand(ISensorController& c, u32 cmd, s32 value) {
    if (!sendValue(c, kExposeModeCmd, kManualIrisExposeMode)) return 0;
    return sendValue(c, cmd, value);
}

// Focus steps: the focus mode first, whatever its result; the step decides.
int sendFocusStep(ISensorController& c, u32 cmd) {
    sendValue(c, kFocusModeCmd, 1);
    return sendValue(c, cmd, 1);
}

int setKey(ISensorController& c, u32 key, int value) {
    return succeeded(c.setParameter(static_cast<int>(key), value, true));
}

// The two illumination switches exclude each other: turning one on first turns the other off
// when it reads as on. Nothing is set when the other switch cannot be read or turned off.
int setExclusiveSwitch(ISensorController& c, u32 key, int value,
                       int (ISensorController::*readOther)(int&),
                       int (ISensorController::*setOther)(int)) {
    if (value == 1) {
        int other = 0;
        if (!(c.*readOther)(other)) return 0;
        if (other == 1 && !(c.*setOther)(0)) return 0;
    }
    return setKey(c, key, value);
}

// The allowed maximum shutter values, in the ISP's order; a shutter position indexes it.
class ShutterList {
  public:
    explicit ShutterList(ISensorController& c) {
        int defaultValue = 0;
        std::string text;
        c.getSensorParamRange(KEY_MAX_SHUTTER, defaultValue, text);
        std::string::size_type start = 0;
        while (m_count < m_entries.size() && start < text.size()) {
            const std::string::size_type blank = text.find(' ', start);
            if (blank == std::string::npos) {
                append(text.substr(start));
                break;
            }
            append(text.substr(start, blank - start));
            start = blank + 1;
        }
    }

    int count() const { return static_cast<int>(m_count); }
    bool holds(int position) const { return position >= 0 && position < count(); }
    int at(int position) const { return m_entries[position]; }
    // Position of the first entry equal to value; -1 when none.
    int find(int value) const {
        const auto end = m_entries.begin() + m_count;
        const auto it = sensor::util::findFirst(m_entries.begin(), end, value);
        return it == end ? -1 : static_cast<int>(it - m_entries.begin());
    }

  private:
    // A piece reads as a stream's extraction of an int reads it: leading blanks, a sign, the
    // digits up to any other character; 0 without digits, the nearest int when out of range.
    void append(const std::string& piece) {
        const long long value = std::strtoll(piece.c_str(), nullptr, 10);
        m_entries[m_count++] = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    }

    static constexpr size_t kMaxEntries = 30;
    std::array<int, kMaxEntries> m_entries{};
    size_t m_count = 0;
};

// Moves the maximum shutter one entry along the list; at either end the value stays.
int stepShutter(ISensorController& c, int step) {
    const ShutterList list(c);
    s32 current = 0;
    if (!exchange(c, kShutterCmd, IA_CMD_OPT_GET, &current)) return 0;
    const int position = list.find(current);
    if (position < 0) return 0;
    const int next = std::clamp(position + step, 0, list.count() - 1);
    return setKey(c, KEY_MAX_SHUTTER, list.at(next));
}

}  // namespace

int ISensorController::focusFar() {
    return sendFocusStep(*this, kFocusFarCmd);
}
int ISensorController::focusNear() {
    return sendFocusStep(*this, kFocusNearCmd);
}
int ISensorController::irisUp() {
    return sendIrisCommand(*this, kIrisUpCmd, 1);
}
int ISensorController::irisDown() {
    return sendIrisCommand(*this, kIrisDownCmd, 1);
}
int ISensorController::zoomIn() {
    return sendValue(*this, kZoomInCmd, 1);
}
int ISensorController::zoomOut() {
    return sendValue(*this, kZoomOutCmd, 1);
}
int ISensorController::setZoomValue(int position) {
    return sendValue(*this, kZoomPositionCmd, position);
}
int ISensorController::setPTZRunState(int state) {
    return sendValue(*this, kPtzRunStateCmd, state);
}
int ISensorController::setFocusValue(int position) {
    return sendValue(*this, kFocusPositionCmd, position);
}
int ISensorController::setFocusMode(int mode) {
    return sendValue(*this, kFocusModeCmd, mode);
}

int ISensorController::getFocusValue(int& position) {
    return exchange(*this, kFocusPositionCmd, IA_CMD_OPT_GET, &position);
}
int ISensorController::getFocusMode(int& mode) {
    return exchange(*this, kFocusModeCmd, IA_CMD_OPT_GET, &mode);
}
int ISensorController::getAFStatistic(unsigned& statistic) {
    return exchange(*this, kAfStatisticCmd, IA_CMD_OPT_GET, &statistic);
}
int ISensorController::getWDR(int& mode) {
    return exchange(*this, kWdrModeCmd, IA_CMD_OPT_GET, &mode);
}
int ISensorController::getIRSwitch(int& value) {
    return exchange(*this, kIrSwitchCmd, IA_CMD_OPT_GET, &value);
}
int ISensorController::getWhiteSwitch(int& value) {
    return exchange(*this, kWhiteSwitchCmd, IA_CMD_OPT_GET, &value);
}
int ISensorController::getWhiteMode(int& mode) {
    return exchange(*this, kWhiteModeCmd, IA_CMD_OPT_GET, &mode);
}
int ISensorController::getIrisValue(int& value) {
    return exchange(*this, kIrisPositionCmd, IA_CMD_OPT_GET, &value);
}

int ISensorController::getZoomValue(int& position, int& ratio) {
    if (!exchange(*this, kZoomPositionCmd, IA_CMD_OPT_GET, &position)) return 0;
    ratio = static_cast<int>(zoomRatio(static_cast<u32>(position)));
    return 1;
}

int ISensorController::setIrisValue(int value) {
    // Positions run from 256 to 25600; anything above is sent as the ISP's out-of-range code
    // 1048576, not clamped to 25600.
    constexpr int kLowest = 256;
    constexpr int kHighest = 25600;
    constexpr int kAboveRange = 1048576;
    if (value < kLowest) value = kLowest;
    if (value > kHighest) value = kAboveRange;
    return sendIrisCommand(*this, kIrisPositionCmd, value);
}

int ISensorController::getCameraVerInf(std::string& version) {
    char text[IA_VERSION_TEXT_LEN] = {};
    if (!exchange(*this, IA_CMD_UI_CAMERA_VERSION, IA_CMD_OPT_GET, text)) return 0;
    version.assign(text, strnlen(text, sizeof text));
    return 1;
}

int ISensorController::setWhiteMode(int mode) {
    return setKey(*this, KEY_WHITE_MODE, mode);
}

int ISensorController::setIRSwitch(int value) {
    return setExclusiveSwitch(*this, KEY_IR_SWITCH, value, &ISensorController::getWhiteSwitch,
                              &ISensorController::setWhiteSwitch);
}

int ISensorController::setWhiteSwitch(int value) {
    return setExclusiveSwitch(*this, KEY_WHITE_SWITCH, value, &ISensorController::getIRSwitch,
                              &ISensorController::setIRSwitch);
}

int ISensorController::getShutterValue(int& position) {
    const ShutterList list(*this);
    s32 current = 0;
    if (!exchange(*this, kShutterCmd, IA_CMD_OPT_GET, &current)) return 0;
    const int found = list.find(current);
    if (found < 0) return 0;
    position = found;
    return 1;
}

int ISensorController::setShutterValue(int position) {
    const ShutterList list(*this);
    if (!list.holds(position)) return 0;
    return setKey(*this, KEY_MAX_SHUTTER, list.at(position));
}

int ISensorController::shutterUp() {
    return stepShutter(*this, 1);
}
int ISensorController::shutterDown() {
    return stepShutter(*this, -1);
}
