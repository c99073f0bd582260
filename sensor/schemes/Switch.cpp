// Scheme switching and the host's scheme and mode operations.
//
// switch_to and LPR_switch_to take no lock: their host-side callers hold m_objMutex, and the
// scheduler thread takes it (when no host operation wants it) before it calls them; so they apply
// their sets through the unlocked path of setParameters. switching_flag marks the switch for the
// parameter engine (compare with the scheme being left) and for the one-shot actions.
#include <algorithm>
#include <cstring>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "params/Engine.h"
#include "technic/QuarxTime.h"

SNS_DIAG_FILE(ISensorController)

namespace {

// The set of a scheme, or null when there is none (before init, after uinit, out of range).
KeyVal* schemeSet(const ISensorController& c, int index) {
    if (c.m_ppUserKeyVal == nullptr || index < 0 ||
        static_cast<u32>(index) > c.m_stSysConf.nSchemeSum) {
        return nullptr;
    }
    return c.m_ppUserKeyVal[index];
}

// Half-second steps while a switch, reset or reload is in progress.
void waitWhileBusy(const ISensorController& c) {
    while ((c.m_nFlags.load() & ISensorController::busy_mask) != 0) {
        QuarxTime::wait(QuarxTime(0, 500000));
    }
}

// Raises switching_flag for the lifetime of the object and makes `index` the scheme in force.
class SwitchScope {
  public:
    SwitchScope(ISensorController& c, int index) : m_c(c) {
        m_c.m_nFlags.fetch_or(ISensorController::switching_flag);
        m_c.m_nLastScheme = m_c.m_nCurScheme;
        m_c.m_nCurScheme = index;
    }
    ~SwitchScope() { m_c.m_nFlags.fetch_and(~static_cast<u32>(ISensorController::switching_flag)); }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

  private:
    ISensorController& m_c;
};

}  // namespace

int ISensorController::switch_to(int index, bool p_bApplyAll) {
    SNS_OPERATION();
    SNS_TRACE(dbg, "switch_to(): %d -> %d\n", m_nCurScheme, index);
    KeyVal* set = schemeSet(*this, index);
    if (set == nullptr) return 0;  // no such set: nothing to switch to
    SwitchScope scope(*this, index);
    if (p_bApplyAll) {
        sensor::params::applyParameters(*this, set, m_nKeyValSum, false);
        return 0;
    }
    // The set itself, not a copy: a handler that overwrites its value changes the stored set.
    const int ret = sensor::params::applyParameters(*this, set, m_nKeyValSum, true);
    // Kept as hosts see it: names setParameters, whose work applyParameters does.
    SNS_ASSERT(ret == SNS_SUCCESS,
               "SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)",
               "m_nCurScheme(%d) m_nKeyValSum(%d)\n", m_nCurScheme, static_cast<int>(m_nKeyValSum));
    return 0;
}

int ISensorController::LPR_switch_to(int index) {
    const KeyVal* set = schemeSet(*this, index);
    if (set == nullptr || m_pstKeyValCopy == nullptr) return 0;
    SwitchScope scope(*this, index);
    std::memcpy(m_pstKeyValCopy, set, sizeof(KeyVal) * m_nKeyValSum);
    // Between schedule windows the plate-recognition camera keeps its day image.
    const int dnMode = sensor::controls::indexOfKey(m_pstKeyValCopy, m_nKeyValSum, KEY_DN_MODE);
    if (dnMode >= 0) m_pstKeyValCopy[dnMode].value = 0;
    sensor::params::applyParameters(*this, m_pstKeyValCopy, m_nKeyValSum, false);
    return 0;
}

bool ISensorController::setParamScheme(int p_nScheme) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                      __LINE__);
    if (lock.refused()) return false;
    const bool valid = p_nScheme >= 0 && static_cast<u32>(p_nScheme) <= m_stSysConf.nSchemeSum;
    SNS_ASSERT(valid, "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum",
               "p_nScheme(%d)\n", p_nScheme);
    // The cache holds nSchemeSum + 1 sets, and none before init.
    if (!valid || schemeSet(*this, p_nScheme) == nullptr) return false;
    waitWhileBusy(*this);
    switch_to(p_nScheme, false);
    return true;
}

int ISensorController::getParamScheme(int& scheme) {
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    scheme = m_nCurScheme;
    return 1;
}

bool ISensorController::setParamMode(int p_nMode) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                      __LINE__);
    if (lock.refused()) return false;
    SNS_ASSERT(static_cast<u32>(p_nMode) <= 1, "0 == p_nMode || 1 == p_nMode", "p_nMode(%d)\n",
               p_nMode);
    waitWhileBusy(*this);
    m_nParamMode = p_nMode;
    return true;
}

int ISensorController::getParamMode(int& mode) {
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    mode = m_nParamMode;
    return 1;
}
