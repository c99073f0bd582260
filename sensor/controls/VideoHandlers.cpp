// Handlers that also inform the video-stream module (WDR, capture offset, anti-shake,
// panorama, mirror and orientation), and the execution-status query.
#include "ISensorController.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"

SNS_DIAG_FILE(ISensorController)

namespace {

s32& valueAt(void* p_pVal) {
    return *static_cast<s32*>(p_pVal);
}

// While the beaway mode is on, the mirror values 1 and 2 exchange their meaning.
s32 effectiveMirror(s32 mirror, s32 beaway) {
    if (beaway == 0) return mirror;
    if (mirror == 1) return 2;
    if (mirror == 2) return 1;
    return mirror;
}

}  // namespace

int ISensorController::notifyToVideo(int nKey, int nVal) {
    const VideoStreamModule* module = m_pVideoStreamModule;
    if (module == nullptr) return 0;
    // The thermal device runs its sensor as channel 2, but its video streams are channel 1.
    const bool thermal =
        m_objMachineInfo.getDeviceType() == static_cast<int>(DeviceType::THERMAL_DEVICE);
    return module->notifySensorParam(thermal ? 1 : m_nCameraID, nKey, nVal);
}

int ISensorController::doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    if (!m_bShowWDRFalg) {
        // The style hides WDR: keep it off, and let the caller cache the 0.
        valueAt(p_pVal) = 0;
        return 0;
    }
    notifyToVideo(KEY_WDR_SWITCH_DONE, 0);
    const int result = notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
    const int ret = doIaCmd(p_nKey, p_nDir, p_pVal);
    SNS_ASSERT(ret == SNS_SUCCESS, "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)", "");
    notifyToVideo(KEY_WDR_SWITCH_DONE, 1);
    return result;
}

int ISensorController::doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    const int ret = doIaCmd(p_nKey, p_nDir, p_pVal);
    SNS_ASSERT(ret == SNS_SUCCESS, "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)", "");
    return notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
}

int ISensorController::doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    const int ret = notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
    SNS_ASSERT(ret == SNS_SUCCESS, "SNS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)", "");
    return doIaCmd(p_nKey, p_nDir, p_pVal);
}

int ISensorController::doIaCmd_PanoTuning(u32 p_nKey, u32, void* p_pVal) {
    SNS_OPERATION();
    // Stitching is the video pipeline's work; the ISP has no part in it.
    const int ret = notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
    SNS_ASSERT(ret == SNS_SUCCESS, "SNS_SUCCESS == notifyToVideo(nKey, nVal)", "");
    return 0;
}

int ISensorController::getCmdExecStatus(int cmd, int& value) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    if (doIaCmd(static_cast<u32>(cmd), IA_CMD_OPT_GET_EXEC_STATUS, &value) != SNS_SUCCESS) {
        return 0;
    }
    SNS_TRACE(dbg,
              "=================  get exec status cmd(0x%x)       value(%d)   "
              "======================\n",
              static_cast<unsigned>(cmd), value);
    return 1;
}

int ISensorController::doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    u32 nBeaway = 0;
    getKeyValFromCache(static_cast<u32>(m_nCurScheme), KEY_BEAWAY, nBeaway);
    s32 nMirror = effectiveMirror(valueAt(p_pVal), static_cast<s32>(nBeaway));
    SNS_TRACE(dbg, "nMirror(%u --> %u), nBeaway:%u\n", static_cast<u32>(valueAt(p_pVal)),
              static_cast<u32>(nMirror), nBeaway);
    const int ret = notifyToVideo(static_cast<int>(p_nKey), nMirror);
    SNS_ASSERT(ret == SNS_SUCCESS, "SNS_SUCCESS == notifyToVideo(p_nKey, nMirror)", "");
    // Only the effective value goes out; the caller caches the user's mirror value.
    return doIaCmd(p_nKey, p_nDir, &nMirror);
}

int ISensorController::doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    if (!getshowBeawayFalg()) {
        // The style hides the orientation setting: keep it off, and let the caller cache the 0.
        valueAt(p_pVal) = 0;
        return 0;
    }
    s32 nBeaway = valueAt(p_pVal);
    u32 cachedMirror = 0;
    getKeyValFromCache(static_cast<u32>(m_nCurScheme), KEY_MIRROR, cachedMirror);
    const s32 nMirror = effectiveMirror(static_cast<s32>(cachedMirror), nBeaway);
    int ret = notifyToVideo(IA_CMD_UI_MIRROR, nMirror);
    SNS_ASSERT(ret == SNS_SUCCESS, "SNS_SUCCESS == notifyToVideo(IA_CMD_UI_MIRROR, nMirror)", "");
    ret = notifyToVideo(static_cast<int>(p_nKey), nBeaway);
    SNS_ASSERT(ret == SNS_SUCCESS, "SNS_SUCCESS == notifyToVideo(p_nKey, nBeaway)", "");
    // The re-derived mirror value is the video module's alone; the ISP gets the beaway key.
    return doIaCmd(p_nKey, p_nDir, &nBeaway);
}
