// Reading single parameters: from the cache of the scheme in force, else from the ISP.
#include "ISensorController.h"
#include "controls/IspOwnCommand.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"

SNS_DIAG_FILE(ISensorController)

bool ISensorController::getParameter(int p_nKey, int& p_nVal) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    SNS_TRACE(dbg, "p_nKey(%d)\n", p_nKey);

    // No scheme in force, or no sets at all before init: the cache answers nothing.
    u32 cached = static_cast<u32>(-1);
    if (getKeyValFromCache(static_cast<u32>(m_nCurScheme), static_cast<u32>(p_nKey), cached) >= 0) {
        p_nVal = static_cast<s32>(cached);
        return true;
    }
    // The infrared keys the cache alone answers: missing, they read as -1 without the ISP.
    if (sensor::controls::contains(sensor::controls::kIrCacheOnlyKeys, static_cast<u32>(p_nKey))) {
        p_nVal = -1;
        return true;
    }
    // The key number is the ISP command on this path; the map is not consulted.
    const int result =
        sensor::controls::sendAsOwnCommand(*this, static_cast<u32>(p_nKey), IA_CMD_OPT_GET, p_nVal);
    // Kept as hosts see it: names doIaCmd, which sendAsOwnCommand calls.
    SNS_ASSERT(SNS_SUCCESS == result, "SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)",
               "get key(%d) val from 2a err", p_nKey);
    return result == SNS_SUCCESS;
}

bool ISensorController::getDNMode(int& mode) {
    getParameter(KEY_DN_MODE, mode);
    return true;
}

bool ISensorController::getBeaway(int& beaway) {
    return getParameter(KEY_BEAWAY, beaway);
}

bool ISensorController::getMirrorValue(int& mirror) {
    return getParameter(KEY_MIRROR, mirror);
}
