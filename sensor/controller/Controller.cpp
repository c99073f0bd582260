// Construction, channel setup, the small accessors and the per-scheme value cache.
#include <cstring>

#include "ISensorController.h"
#include "config/SysConf.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "lock/PassClaim.h"
#include "state/ControllerState.h"
#include "support/function.h"

SNS_DIAG_FILE(ISensorController)

ISensorController::ISensorController()
    : m_nCameraID(1),
      m_objMutex(),
      m_pSensorThread(nullptr),
      m_nLastScheme(-1),
      m_nCurScheme(-1),
      m_nParamMode(1),
      m_ppUserKeyVal(nullptr),
      m_pstKeyValTmp(nullptr),
      m_pFctKeyVal(nullptr),
      m_nKeyValSum(0),
      m_pstKeyValCopy(nullptr),
      m_pKeyCmdMap(nullptr),
      m_nVersion(8),
      m_pVideoStreamModule(nullptr),
      m_objMachineInfo(),
      m_nKeyCmdNum(sensor_keys::kMapRoom),
      m_nLastSchedule(255),
      m_bLprDevice(false),
      m_bShowWDRFalg(true),
      m_bTimedScheme(false),
      m_bDNScheme(false),
      m_objZoomFocusParam() {
    // Nothing fills the system configuration before init, yet getSensorType and uinitSysConf
    // read it: start from zeros.
    std::memset(&m_stSysConf, 0, sizeof(m_stSysConf));

    // The locals drop their references on return; the thread object's copies keep the bound
    // pass alive until the destructor deletes the thread.
    const function<int> body(bind_member(&ISensorController::sensorThread, this));
    const function<int> onStart(&GThread::emptyFun);
    const function<int> onStop(&GThread::emptyFun);
    m_pSensorThread = new GThread(body, "SensorThread", onStart, onStop);

    m_nFlags.store(0);
    sensor_lock::registerController(*this);
    SystemInfoParser::parseMachineInfo(sensor_config::kMachineInfoFile, m_objMachineInfo);
    controller_state::create(this);  // last: a construction that throws makes no record
}

ISensorController::~ISensorController() {
    if (m_pSensorThread != nullptr) {
        m_pSensorThread->stop();
        delete m_pSensorThread;
        m_pSensorThread = nullptr;
    }
    sensor_lock::forgetController(*this);
    controller_state::destroy(this);
}

void ISensorController::setChannelID(int channel) {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::change, sns_file, __func__,
                                     __LINE__);
    if (lock.refused()) return;
    m_nCameraID = channel;
    // The thermal device's sensor is always the second channel.
    if (m_objMachineInfo.getDeviceType() == static_cast<int>(DeviceType::THERMAL_DEVICE)) {
        m_nCameraID = 2;
    }
}

void ISensorController::setVideoStreamModule(const VideoStreamModule* module) {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::change, sns_file, __func__,
                                     __LINE__);
    if (lock.refused()) return;
    m_pVideoStreamModule = module;
}

int ISensorController::getSensorType() {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::read, sns_file, __func__,
                                     __LINE__);  // init fills the configuration
    return m_stSysConf.moduleConfig.nModuleId;
}

int ISensorController::getSensorStatus() {
    return (m_nFlags.load() & initialized_flag) != 0 ? 1 : 0;
}

void ISensorController::printDebugMsg() {}

void ISensorController::setShowWDRFalg(bool show) {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::change, sns_file, __func__,
                                     __LINE__);  // init and the WDR handler use it
    if (lock.refused()) return;
    m_bShowWDRFalg = show;
}

bool ISensorController::getShowWDRFalg(bool& show) {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::read, sns_file, __func__,
                                     __LINE__);
    show = m_bShowWDRFalg;
    return true;
}

void ISensorController::setShowBeawayFalg(bool show) {
    setshowBeawayFalg(show);
}

bool ISensorController::getShowBeawayFalg(bool& show) {
    show = getshowBeawayFalg();
    return true;
}

int ISensorController::getSensorZoomFocusParam(SensorZoomFocusParam& param) {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::read, sns_file, __func__,
                                     __LINE__);
    param = m_objZoomFocusParam;
    return 0;
}

int ISensorController::setSensorZoomFocusParam(SensorZoomFocusParam& param) {
    sensor_lock::ControllerLock lock(m_objMutex, sensor_lock::Access::change, sns_file, __func__,
                                     __LINE__);  // the parameter engine reads it
    if (lock.refused()) return -1;
    m_objZoomFocusParam = param;
    return 0;
}

int ISensorController::setKeyValToCache(u32 scheme, u32 key, u32 value, bool force) {
    if (!force && scheme >= m_stSysConf.nSchemeSum) return -2;
    // Without sets, or past the factory set, there is nothing to store into.
    if (m_ppUserKeyVal == nullptr || scheme > m_stSysConf.nSchemeSum) return -1;
    KeyVal* set = m_ppUserKeyVal[scheme];
    const int index = controller_state::Locked(this)->indexes.first(set, m_nKeyValSum, key);
    if (index < 0) return -1;
    set[index].value = static_cast<s32>(value);
    return index;
}

int ISensorController::getKeyValFromCache(u32 scheme, u32 key, u32& value) {
    SNS_OPERATION();
    if (scheme > m_stSysConf.nSchemeSum) {
        SNS_TRACE_NOLOC(dbg, "can not find val, invalid sheme(%d) \n", static_cast<int>(scheme));
        return -1;
    }
    if (m_ppUserKeyVal == nullptr) return -1;
    const KeyVal* set = m_ppUserKeyVal[scheme];
    const int index = controller_state::Locked(this)->indexes.first(set, m_nKeyValSum, key);
    if (index < 0) return -1;
    value = static_cast<u32>(set[index].value);
    return index;
}

bool ISensorController::isKeyValSame(const KeyVal& keyval) {
    // During a switch the values in force are still those of the scheme being left.
    const s32 scheme = (m_nFlags.load() & switching_flag) != 0 ? m_nLastScheme : m_nCurScheme;
    u32 cached = 0;
    if (getKeyValFromCache(static_cast<u32>(scheme), keyval.key, cached) < 0) return false;
    return static_cast<s32>(cached) == keyval.value;
}
