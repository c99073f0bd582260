// Channel life cycle: bringing a channel up (init), tearing it down (uinit) and the reset to
// factory settings (resetParameters).
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "config/SysConf.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "schemes/Scheduler.h"
#include "store/ParamFiles.h"
#include "store/SetState.h"
#include "style/StyleModel.h"
#include "technic/QxFile.h"
#include "technic/SyCommand.h"

SNS_DIAG_FILE(ISensorController)

namespace {

constexpr const char* kModuleConfigFile = "/hd1/moduleConfig/moduleConfig.xml";
// Every stored parameter file of every channel; the version file does not match.
constexpr const char* kParamFilesPattern = "/mnt/mtd/code/config*/sensor*";
constexpr int kShellSeconds = 30;

// Deletes the stored parameter files: a fixed command, nothing of it comes from outside.
void deleteParameterFiles() {
    const std::string command = std::string("rm -rf ") + kParamFilesPattern;
    sy_system(command.c_str(), kShellSeconds);
}

// Sets the first entry holding key to value, when the set holds the key.
void setEntry(KeyVal* set, u32 count, u32 key, s32 value) {
    const int index = sensor::controls::indexOfKey(set, count, key);
    if (index >= 0) set[index].value = value;
}

// Scheme 1 of an LPR device starts from the factory set tuned for plates: day/night mode off,
// a short maximum shutter, the metering area, and the infrared light on a fixed near strength.
void applyLprDefaults(KeyVal* set, u32 count) {
    setEntry(set, count, KEY_DN_MODE, 0);
    setEntry(set, count, KEY_MAX_SHUTTER, 18);
    setEntry(set, count, KEY_METER_AREA, 1);
    setEntry(set, count, KEY_IR_MODE, 2);
    setEntry(set, count, KEY_IR_MANUAL_STRG_NEAR, 40);
}

bool hasInfraredMark(const char* detail) {
    return std::strstr(detail, "(isInfrared=0)") != nullptr ||
           std::strstr(detail, "(isInfrared=1)") != nullptr;
}

// Boards on which a low encoder-type-1 stream leaves no room for the orientation setting.
bool isSmallOrientationBoard(const std::string& model) {
    return model == "Hi3516AV200" || model == "Hi3516AV200Thermal";
}

// The module configuration a reset starts again with: at debug level 6 or more the first
// module the device's module file lists for its hardware, otherwise (and when the file lists
// none) the copy the controller kept.
ModuleConfigure resetModuleConfigure(const ModuleConfig& kept) {
    if (std::atomic_ref<int>(g_nDebugLevel).load() >= 6) {
        const MachineInfo info = sensor::config::readMachineInfo().info;
        std::vector<ModuleConfigure> modules;
        ModuleConfigureParser::parse(kModuleConfigFile, info.getHardwareModel(),
                                     info.getHardwareCode(), modules);
        if (!modules.empty()) return modules.front();
    }
    ModuleConfigure configure;
    configure.setDetail(kept.szDetail);
    configure.setModuleId(kept.nModuleId);
    configure.setParameters(kept.szParameters);
    return configure;
}

// Whether the scheme file is there: only "no such file" says it is not, any other failed check
// (an I/O error, no descriptor left) leaves a file that may well be there.
bool schemeFileMissing(const std::string& name) {
    return access(name.c_str(), F_OK) != 0 && errno == ENOENT;
}

// The delete command's result says nothing (its shell may fail to list the folder, rm to remove
// a file, and the command still runs to its end): every scheme file of the channel still there
// is removed directly. False when one may still be there, holding the user's values.
bool removeRemainingSchemeFiles(const ISensorController& c) {
    bool removed = true;
    for (u32 s = 0; s < c.m_stSysConf.nSchemeSum; ++s) {
        const std::string name = getParamFileName(c.m_nCameraID, static_cast<int>(s));
        if (unlink(name.c_str()) != 0 && errno != ENOENT) removed = false;
    }
    return removed;
}

// Writes the factory set into a missing scheme file (scheme 1 of an LPR device from the plate
// defaults; a new scheme 0 without scheduled switching).
void writeFactoryScheme(ISensorController& c, u32 s, std::string& name) {
    const size_t setBytes = static_cast<size_t>(c.m_nKeyValSum) * sizeof(KeyVal);
    if (c.m_bLprDevice && s == 1) {
        std::memcpy(c.m_pstKeyValCopy, c.m_pFctKeyVal, setBytes);
        applyLprDefaults(c.m_pstKeyValCopy, c.m_nKeyValSum);
        keyValToFile(name.data(), c.m_pstKeyValCopy, c.m_nKeyValSum);
        return;
    }
    if (!c.m_bLprDevice && s == 0) {
        c.setKeyValToCache(c.m_stSysConf.nSchemeSum, KEY_SCHEME_MODE, 0, true);
    }
    keyValToFile(name.data(), c.m_pFctKeyVal, c.m_nKeyValSum);
}

// Every user scheme's set from its stored file; a missing file is first written from the
// factory set (not on a degraded start, which writes no stored file). A file that is there but
// could not be read whole leaves its set at the factory values and marked unread, so that no save
// puts them over the file. Scheme 0's mode key gives the scheme mode.
void loadSchemeFiles(const sensor::debug::Operation& sns_op, ISensorController& c) {
    // No set (the style did not parse whole, or holds no item): the stored files are left as
    // they are rather than written again empty.
    if (c.m_nKeyValSum == 0) {
        SNS_TRACE(warn,
                  "no parameters from the style: the stored scheme files are kept as they are\n");
        return;
    }
    const u32 nSchemeSum = c.m_stSysConf.nSchemeSum;
    const size_t setBytes = static_cast<size_t>(c.m_nKeyValSum) * sizeof(KeyVal);
    for (u32 s = 0; s < nSchemeSum; ++s) {
        std::string name = getParamFileName(c.m_nCameraID, static_cast<int>(s));
        if (!sensor::store::isDegraded(&c) && schemeFileMissing(name))
            writeFactoryScheme(c, s, name);
        // Keys the stored file lacks keep their factory values.
        std::memcpy(c.m_ppUserKeyVal[s], c.m_pFctKeyVal, setBytes);
        // A file still missing (its factory set could not be written) holds nothing to keep.
        if (loadStoredSet(name.c_str(), c.m_ppUserKeyVal[s], c.m_nKeyValSum) != SNS_SUCCESS &&
            !schemeFileMissing(name)) {
            SNS_TRACE(warn, "%s could not be read: scheme %u is not saved until it is reloaded\n",
                      name.c_str(), s);
            sensor::store::markUnread(&c, s);
        }

        u32 schemeMode = 0;
        if (s == 0 && c.getKeyValFromCache(0, KEY_SCHEME_MODE, schemeMode) >= 0) {
            c.m_bTimedScheme = schemeMode == 1;
            c.m_bDNScheme = schemeMode == 2;
        }
    }
}

// What the style may show, from the channel's streams: no WDR setting at 50 or 60 frames per
// second, no orientation setting for a low encoder-type-1 stream on the boards that lack room.
void decideShowFlags(ISensorController& c, const MachineInfo& machineInfo) {
    c.m_bShowWDRFalg = true;
    setshowBeawayFalg(true);
    if (c.m_pVideoStreamModule == nullptr) return;
    std::vector<AVStreamParam> streams;
    c.m_pVideoStreamModule->getAVStreamParams(c.m_nCameraID, streams);
    for (const AVStreamParam& stream : streams) {
        if (stream.getFrameRate() == 50 || stream.getFrameRate() == 60) c.m_bShowWDRFalg = false;
        if (isSmallOrientationBoard(machineInfo.getHardwareModel()) &&
            stream.getVideoEncoderType() == 1 && stream.getVideoHeight() < 256) {
            setshowBeawayFalg(false);
        }
    }
}

KeyVal* allocateSet(u32 entries) {
    auto* set = static_cast<KeyVal*>(calloc(static_cast<size_t>(entries) + 1, sizeof(KeyVal)));
    if (set == nullptr) abort();  // out of memory at start-up
    return set;
}

constexpr sensor::debug::Operation kInit{sns_file, "init",
                                         "bool ISensorController::init(const ModuleConfigure&)"};
constexpr sensor::debug::Operation kUinit{sns_file, "uinit", "void ISensorController::uinit()"};

// uinit with the mutex held. A second call finds initialized_flag clear and does nothing, so the
// worker is stopped (and joined) once and every array is released once.
void tearDown(ISensorController& c) {
    if ((c.m_nFlags.load() & ISensorController::initialized_flag) == 0) return;
    c.m_nFlags.fetch_or(ISensorController::uninitializing_flag);

    // A pass takes the mutex only while no host operation claims the controller, so the running
    // pass ends without it and the join cannot wait on this thread.
    const sensor::debug::Operation& sns_op = kUinit;
    const bool stopped = c.m_pSensorThread->stop();
    SNS_ASSERT(stopped, "m_pSensorThread->stop()", "");

    c.releaseArrays();
    uinitSysConf(&c.m_stSysConf);
    c.m_nParamMode = 1;
    c.m_nLastScheme = -1;
    c.m_nCurScheme = -1;
    c.m_nKeyValSum = 0;
    c.m_pFctKeyVal = nullptr;

    c.m_nFlags.fetch_and(~static_cast<u32>(ISensorController::uninitializing_flag |
                                           ISensorController::initialized_flag));
}

// The system configuration and the factory set, from one merge of the style: the factory set is
// taken from the merged document into a buffer of one map's worth of entries, then moved to its
// place behind the user schemes' sets. Returns whether the start is degraded (an input could
// not be read).
bool takeFactorySet(const sensor::debug::Operation& sns_op, ISensorController& c,
                    const ModuleConfigure& p_objModuleConfigure,
                    const sensor::config::MachineInfoRead& machine) {
    QxXmlDocument mergedStyle;
    bool styleUnreadable = false;
    const int sysConf =
        sensor::config::initSysConf(c.m_nCameraID, p_objModuleConfigure, &c.m_stSysConf, machine,
                                    &mergedStyle, &styleUnreadable);
    // Kept as hosts see it: names the exported initSysConf, whose work this overload does.
    SNS_ASSERT(SNS_SUCCESS == sysConf,
               "SNS_SUCCESS == initSysConf(m_nCameraID,p_objModuleConfigure, &m_stSysConf)", "");
    // An input the sets' layout comes from that could not be read (not one that is missing or
    // malformed) gives another layout than the stored files': the channel comes up on it, but
    // writes, deletes and saves no stored file until a start reads every input.
    const bool degraded = machine.unreadable || styleUnreadable;
    SNS_ASSERT(!degraded, "the machine information and style documents read whole",
               "%s could not be read: a degraded start, no stored file is written until the "
               "next start reads it\n",
               machine.unreadable ? sensor::config::kMachineInfoFile : "a style document");
    if (degraded) sensor::store::markDegraded(&c);

    c.m_pFctKeyVal = allocateSet(c.m_nKeyCmdNum);
    c.m_pstKeyValCopy = allocateSet(c.m_nKeyCmdNum);
    c.m_nKeyValSum = 0;
    const int fct = sensor::style::factorySet(c.m_nCameraID, mergedStyle, c.m_stSysConf.szUIStyle,
                                              c.m_pFctKeyVal, c.m_nKeyCmdNum, &c.m_nKeyValSum,
                                              c.m_bShowWDRFalg);
    mergedStyle.Clear();  // the pairs are taken; the rest of the start needs no document
    // Kept as hosts see it: names getFctData, whose work factorySet does.
    SNS_ASSERT(SNS_SUCCESS == fct,
               "SNS_SUCCESS == getFctData(m_nCameraID,m_stSysConf.szUIStyle, m_pFctKeyVal, "
               "&m_nKeyValSum,m_bShowWDRFalg)",
               "m_nKeyValSum(%d)\n", c.m_nKeyValSum);

    c.allocateSchemeSets();
    SNS_TRACE(dbg, "m_nKeyCmdNum(%d), m_nKeyValNum(%d)\n", c.m_nKeyCmdNum, c.m_nKeyValSum);

    KeyVal* factory = c.m_ppUserKeyVal[c.m_stSysConf.nSchemeSum];
    std::memcpy(factory, c.m_pFctKeyVal, static_cast<size_t>(c.m_nKeyValSum) * sizeof(KeyVal));
    free(c.m_pFctKeyVal);
    c.m_pFctKeyVal = factory;
    return degraded;
}

// Deletes the stored parameter files when the version file holds another layout's version, or
// none. A version file that is there but cannot be read says nothing about the stored files:
// they are kept and read, and the version file is left as it is; so on a degraded start.
// Returns whether the stored files are kept as they are.
bool checkStoredVersion(const sensor::debug::Operation& sns_op, const ISensorController& c,
                        bool degraded) {
    u32 storedVersion = 0;
    const int versionRead = getVersion(&storedVersion);
    const bool versionUnreadable = versionRead == sensor::store::kVersionUnreadable;
    // Kept as hosts see it: a condition text naming a variable this code lacks.
    SNS_ASSERT(!versionUnreadable, "SNS_SUCCESS == getVersion(&nVersion)",
               "%s cannot be read, the stored parameter files are kept\n",
               sensor::store::kVersionFile);
    const bool keepStoredFiles = versionUnreadable || degraded;
    if (!keepStoredFiles && (versionRead != SNS_SUCCESS || storedVersion != c.m_nVersion)) {
        // Kept as hosts see it: the wording and its blanks.
        SNS_TRACE(warn,
                  "check the sensor version,   local(%u) --> libsensordll.so(%u), source the cmd: "
                  "rm -rf /mnt/mtd/code/config*/sensor*\n",
                  storedVersion, c.m_nVersion);
        deleteParameterFiles();
    }
    return keepStoredFiles;
}

// An LPR device is one of the LPR type whose module detail carries no infrared mark.
bool isLprDevice(const ISensorController& c, const MachineInfo& machineInfo) {
    const DeviceType deviceType(machineInfo.getDeviceType());
    return deviceType.getDeviceTypeId() == static_cast<int>(DeviceType::LPR) &&
           !hasInfraredMark(c.m_stSysConf.moduleConfig.szDetail);
}

// The key-command map of the channel, and the working set the size of its sets.
void buildKeyCmdMap(ISensorController& c) {
    c.m_pKeyCmdMap = static_cast<keycmd*>(calloc(c.m_nKeyCmdNum, sizeof(keycmd)));
    if (c.m_pKeyCmdMap == nullptr) abort();  // out of memory at start-up
    c.buildKeyCmdMap();
    c.m_pstKeyValTmp = allocateSet(c.m_nKeyValSum);
}

// init with the mutex held.
bool bringUp(ISensorController& c, const ModuleConfigure& p_objModuleConfigure) {
    const sensor::debug::Operation& sns_op = kInit;
    // A second init without uinit would leave the worker reading arrays being replaced.
    tearDown(c);

    c.m_nFlags.fetch_or(ISensorController::initializing_flag);
    c.m_nFlags.fetch_and(~static_cast<u32>(ISensorController::initialized_flag));
    sensor::store::clearUnread(&c);  // what the last start could not read

    // The machine information is read once and the style merged once.
    const sensor::config::MachineInfoRead machine = sensor::config::readMachineInfo();
    const bool degraded = takeFactorySet(sns_op, c, p_objModuleConfigure, machine);

    const bool keepStoredFiles = checkStoredVersion(sns_op, c, degraded);
    if (isLprDevice(c, machine.info)) c.m_bLprDevice = true;

    loadSchemeFiles(sns_op, c);

    if (!keepStoredFiles) {
        const int version = setVersion(c.m_nVersion);
        SNS_ASSERT(SNS_SUCCESS == version, "SNS_SUCCESS == setVersion(m_nVersion)",
                   "m_nVersion(%d)\n", c.m_nVersion);
    }

    buildKeyCmdMap(c);

    if (!c.m_bDNScheme && !c.m_bTimedScheme) c.switch_to(0, false);
    // With the mutex held, no other host thread can make this pass skip its switch.
    sensor::schemes::schedulerPassHoldingLock(c);
    const bool started = c.m_pSensorThread->start();
    SNS_ASSERT(started, "m_pSensorThread->start()", "");

    decideShowFlags(c, machine.info);

    c.m_nFlags.fetch_or(ISensorController::initialized_flag);
    c.m_nFlags.fetch_and(~static_cast<u32>(ISensorController::initializing_flag));
    // Kept as hosts see it: the old name initSensor and the double blank.
    SNS_TRACE(dbg, "ISensorController::initSensor  success\n");
    return true;
}

}  // namespace

// init and uinit hold the mutex for their whole body: a host operation on another thread runs
// before or after them, never on arrays being allocated or released.
bool ISensorController::init(const ModuleConfigure& p_objModuleConfigure) {
    SNS_OPERATION_IS(kInit);
    sensor::lock::ControllerLock guard(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                       __LINE__);
    if (guard.refused()) return false;
    return bringUp(*this, p_objModuleConfigure);
}

void ISensorController::uinit() {
    SNS_OPERATION_IS(kUinit);
    sensor::lock::ControllerLock guard(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                       __LINE__);
    if (guard.refused()) return;
    tearDown(*this);
}

bool ISensorController::resetParameters() {
    SNS_OPERATION();
    sensor::lock::ControllerLock guard(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                       __LINE__);
    if (guard.refused()) return false;
    // Without the sets of an initialised channel there is nothing to reset.
    if ((m_nFlags.load() & initialized_flag) == 0) return true;

    SNS_TRACE(dbg, "resetting\n");
    m_nFlags.fetch_or(resetting_flag);

    const int switched = switch_to(static_cast<int>(m_stSysConf.nSchemeSum), false);
    SNS_ASSERT(SNS_SUCCESS == switched, "SNS_SUCCESS == switch_to(m_stSysConf.nSchemeSum)",
               "m_stSysConf.nSchemeSum(%d)\n", m_stSysConf.nSchemeSum);
    deleteParameterFiles();
    const bool removed = removeRemainingSchemeFiles(*this);
    SNS_ASSERT(removed, "the stored parameter files removed",
               "a scheme file of channel %d could not be removed: it keeps its values\n",
               m_nCameraID);
    tearDown(*this);

    const ModuleConfigure objModuleConfigure = resetModuleConfigure(m_stSysConf.moduleConfig);
    const bool restarted = bringUp(*this, objModuleConfigure);
    // Kept as hosts see it: names init, whose work bringUp does.
    SNS_ASSERT(restarted, "init(objModuleConfigure)", "");
    m_nCurScheme = 0;

    m_nFlags.fetch_and(~static_cast<u32>(resetting_flag));
    // A scheme whose file could not be removed was not reset.
    return removed;
}
