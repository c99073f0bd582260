// Moving values between the cache of the scheme in force, its stored file and the ISP: flush,
// restore of single keys, re-applying the stored file, and two setters of single keys.
#include <algorithm>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "params/Engine.h"
#include "store/ParamFiles.h"
#include "store/SetState.h"

SNS_DIAG_FILE(ISensorController)

namespace {

// Whether a user scheme (one that has a stored file) is in force and its set exists.
bool userSchemeInForce(const ISensorController& c) {
    return c.m_ppUserKeyVal != nullptr &&
           static_cast<u32>(c.m_nCurScheme) < c.m_stSysConf.nSchemeSum;
}

// Whether a set is in force: a user scheme or the factory set, with the sets allocated.
bool setInForce(const ISensorController& c) {
    return c.m_ppUserKeyVal != nullptr &&
           static_cast<u32>(c.m_nCurScheme) <= c.m_stSysConf.nSchemeSum;
}

// The first entry of the set in force holding the key; null when the set lacks it.
KeyVal* findInSetInForce(const ISensorController& c, u32 key) {
    KeyVal* set = c.m_ppUserKeyVal[c.m_nCurScheme];
    const int index = sensor::controls::indexOfKey(set, c.m_nKeyValSum, key);
    return index < 0 ? nullptr : &set[index];
}

}  // namespace

int ISensorController::flush() {
    SNS_OPERATION();
    sensor::lock::ControllerLock guard(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                       __LINE__);
    if (guard.refused()) return -1;
    if (!userSchemeInForce(*this)) return SNS_SUCCESS;  // factory set or nothing in force
    // A channel that came up without parameters has nothing to save; its file stays whole.
    if (m_nKeyValSum == 0) {
        SNS_TRACE(warn, "no parameters to save: the file of scheme %d is kept as it is\n",
                  m_nCurScheme);
        return -1;
    }
    // A start that could not read its inputs holds sets of another layout: saving one would drop
    // the user's keys from the file.
    if (sensor::store::isDegraded(this)) {
        SNS_TRACE(warn,
                  "the start could not read the machine information or a style document: the "
                  "file of scheme %d is kept as it is until a start reads them\n",
                  m_nCurScheme);
        return -1;
    }
    // A set whose file could not be read at start holds factory values: saving it would put
    // them over the user's file.
    if (sensor::store::isUnread(this, static_cast<u32>(m_nCurScheme))) {
        SNS_TRACE(warn,
                  "the file of scheme %d could not be read at start: it is kept as it is, "
                  "reload it first\n",
                  m_nCurScheme);
        return -1;
    }
    const int check = paramCheck();
    if (check != SNS_SUCCESS) return check;
    std::string name = getParamFileName(m_nCameraID, m_nCurScheme);
    return keyValToFile(name.data(), m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum);
}

int ISensorController::restore(int p_nKey) {
    SNS_OPERATION();
    sensor::lock::ControllerLock guard(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                       __LINE__);
    if (guard.refused()) return -1;
    SNS_TRACE(dbg, "p_nKey(%d)\n", p_nKey);
    if (!setInForce(*this)) {
        // Before init, after uinit or before the first switch there is no set to read from.
        SNS_TRACE(dbg, "restore key(%d) refused, no scheme in force\n", p_nKey);
        return -1;
    }
    KeyVal* entry = findInSetInForce(*this, static_cast<u32>(p_nKey));
    if (entry == nullptr) {
        // Kept as hosts see it: a condition text naming a variable this code lacks.
        SNS_ASSERT(false, "-1 != nPos", "restore key(%d) failed! make sure it is sensor ui key \n",
                   p_nKey);
        return -1;
    }
    // The cache entry itself is applied, uncached: a handler that rewrites the value rewrites
    // the cache.
    return sensor::params::applyParameters(*this, entry, 1, false);
}

bool ISensorController::restoreAeMode() {
    if (restore(KEY_AUTO_FOCUS_MODE) != SNS_SUCCESS) return false;
    return restore(KEY_EXPOSE_MODE) == SNS_SUCCESS;
}

bool ISensorController::resetToLastParameters() {
    SNS_OPERATION();
    SNS_TRACE(dbg, "\n");
    // The checks read what uinit releases, so they are made under the mutex.
    sensor::lock::ControllerLock guard(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                       __LINE__);
    if (guard.refused()) return false;
    if (!userSchemeInForce(*this) || m_pstKeyValTmp == nullptr) return true;  // nothing stored
    std::string szTmp = getParamFileName(m_nCameraID, m_nCurScheme);

    m_nFlags.fetch_or(reloading_flag);
    // Keys the file lacks read as the factory set, as at the next start.
    std::copy_n(m_pFctKeyVal, m_nKeyValSum, m_pstKeyValTmp);
    const int read = loadStoredSet(szTmp.c_str(), m_pstKeyValTmp, m_nKeyValSum);
    // Kept as hosts see it: names keyValFromFile; loadStoredSet reads the file now.
    SNS_ASSERT(read == SNS_SUCCESS,
               "SNS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)",
               "szTmp(%s), m_nKeyValSum(%d)\n", szTmp.c_str(), m_nKeyValSum);
    // A file not read whole says nothing of the stored set: the cache and the ISP stay as they
    // are.
    const int applied = read == SNS_SUCCESS ? sensor::params::applyParameters(*this, m_pstKeyValTmp,
                                                                              m_nKeyValSum, true)
                                            : -1;
    m_nFlags.fetch_and(~static_cast<u32>(reloading_flag));
    // The cache now holds the stored set: it may be saved again.
    if (applied == SNS_SUCCESS) sensor::store::markRead(this, static_cast<u32>(m_nCurScheme));
    return applied == SNS_SUCCESS;
}

bool ISensorController::setMirrorMode(int mode) {
    if (setParameter(KEY_MIRROR, mode, true) != SNS_SUCCESS) return false;
    flush();  // the mirror counts as applied even when saving fails
    return true;
}

bool ISensorController::setDNMode(int mode) {
    return setParameter(KEY_DN_MODE, mode, true) == SNS_SUCCESS;
}
