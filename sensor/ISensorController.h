// The image-sensor controller of one video channel: owns every image-tuning parameter, routes
// keys to the ISP, keeps one cached parameter set per scheme, switches schemes by request, by
// time of day or by day/night state from its worker thread, and stores the sets on flash.
//
// Locking: m_objMutex is one non-recursive mutex per controller. These operations hold it for
// their whole body and must not be called while it is held (from inside each other, or from the
// video-stream module's calls): init, uinit, resetParameters, setParameters (both forms),
// setParameter, getParameter, getAllParameters, restore, resetToLastParameters, flush,
// setParamScheme, getParamScheme, setParamMode, getParamMode, getUIStyleFile,
// getUILanguageFile, getUICommonFile, getSensorParamRange, SensorCheck, getCmdExecStatus,
// getDNState, setChannelID, setVideoStreamModule, getSensorType, setShowWDRFalg,
// getShowWDRFalg, getSensorZoomFocusParam and setSensorZoomFocusParam. The operations built on
// them take it per call or per ISP exchange: getParameters, the lens, exposure and illumination
// operations, setMirrorMode, setDNMode, restoreAeMode and the other getters of single keys. So
// no host operation sees arrays that init is allocating or uinit releasing; on a torn-down
// controller each answers its failure value; uinit is idempotent and stops the worker once.
// The handlers, the cache operations, doIaCmd, switch_to, LPR_switch_to, judgeCurScheme and
// paramCheck take no lock: the library calls them with the mutex held. The worker thread takes
// it with TryLock and leaves its switch to a later pass while a host operation holds it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ia/ia_ioctrl.h"
#include "technic/GThread.h"
#include "technic/MachineInfo.h"
#include "technic/ModuleConfigure.h"
#include "technic/QxMutex.h"
#include "technic/QxTypes.h"
#include "technic/SensorZoomFocusParam.h"
#include "technic/VideoStreamModule.h"

class TiXmlDocument;
class TiXmlElement;

#define SNS_SUCCESS 0

// The merged style document, left in place for the whole process.
#define UI_MERGE_STYLE_FILE "/tmp/merge_style.xml"

// Keys of the key-command map (KEY_BRIGHTNESS = 34, ...), derived from the map's one table.
enum SensorKey : u32 {
#define SENSOR_KEYCMD(name, key, cmd, handler) name = (key),
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
};

// Keys and codes that have no row of their own in the map.
enum : u32 {
    KEY_IR_MANUAL_STRG_MEDIUM_INTELL = 201,
    KEY_IR_MANUAL_STRG_FAR_INTELL = 202,
    KEY_WHITE_MANUAL_STRG_MEDIUM_INTELL = 204,
    KEY_WHITE_MANUAL_STRG_FAR_INTELL = 205,
    KEY_WDR_SWITCH_DONE = 2370,  // video notification around a WDR mode change
};

// One image parameter: 8 bytes, key first.
struct KeyVal {
    u32 key;
    s32 value;
};
static_assert(sizeof(KeyVal) == 8, "KeyVal is the 8-byte record of the parameter files");

class ISensorController;

// Handler of a map row: (ISP command, ISP option, value or record) -> 0 on success.
typedef int (ISensorController::*KeyCmdHandler)(u32 p_nKey, u32 p_nDir, void* p_pVal);

// One row of the key-command map.
struct keycmd {
    u32 key;
    u32 ia_cmd;
    KeyCmdHandler handler;
    char key_name[32];
    char handler_name[64];
};

// The host's module configuration, copied into fixed fields.
struct ModuleConfig {
    s32 nModuleId;
    char szParameters[256];
    char szDetail[512];
};

// One entry of the language table.
struct LanguageConfig {
    s32 nLanguageId;
    char szLanguageName[32];
    char* szLanguageFile;
    char* szCommonFile;
};

// The system configuration of a channel.
struct SysConfig {
    ModuleConfig moduleConfig;
    u32 nSchemeSum;
    u32 nLanguageSum;
    LanguageConfig* pstLanguageConfig;
    char* szUIStyle;
    u32 nDeviceType;
};

class ISensorController {
  public:
    // m_nFlags bits and masks.
    enum : u32 {
        initializing_flag = 0x01,
        uninitializing_flag = 0x02,
        initialized_flag = 0x04,
        resetting_flag = 0x08,
        reloading_flag = 0x10,
        switching_flag = 0x20,
        oneshot_ignore_mask = 0x39,  // one-shot lens actions are dropped
        busy_mask = 0x38,            // scheme and mode changes wait, the scheduler does not switch
    };

    ISensorController();
    ~ISensorController();
    ISensorController(const ISensorController&) = delete;
    ISensorController& operator=(const ISensorController&) = delete;

    // --- channel setup and accessors ---
    void setChannelID(int channel);
    void setVideoStreamModule(const VideoStreamModule* module);
    int getSensorType();
    int getSensorStatus();
    void printDebugMsg();
    void setShowWDRFalg(bool show);
    bool getShowWDRFalg(bool& show);
    void setShowBeawayFalg(bool show);
    bool getShowBeawayFalg(bool& show);
    int getSensorZoomFocusParam(SensorZoomFocusParam& param);
    int setSensorZoomFocusParam(SensorZoomFocusParam& param);

    // --- per-scheme cache (no lock) ---
    int setKeyValToCache(u32 scheme, u32 key, u32 value, bool force);
    int getKeyValFromCache(u32 scheme, u32 key, u32& value);
    bool isKeyValSame(const KeyVal& keyval);

    // --- key-command map and generic dispatch ---
    // Fills the m_nKeyCmdNum rows at m_pKeyCmdMap from the map's table; m_nKeyCmdNum becomes 147.
    void buildKeyCmdMap();
    int findFromKeyCmdMap(const keycmd* map, u32 key, keycmd& row);
    int doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal);

    // --- life cycle ---
    // The arrays init allocates with the C allocator: one block of nSchemeSum + 1 sets of
    // m_nKeyValSum entries with its pointer table (m_ppUserKeyVal[0] is the block), the scratch
    // sets and the map. allocateSchemeSets makes the block and the table for
    // m_stSysConf.nSchemeSum; releaseArrays frees whatever is set and nulls the pointers
    // (m_pFctKeyVal included).
    void allocateSchemeSets();
    void releaseArrays();
    bool init(const ModuleConfigure& p_objModuleConfigure);
    void uinit();
    bool resetParameters();

    // --- parameter application and reading ---
    int setParameters(KeyVal* p_pKeyval, u32 count, bool p_bCache);
    bool getParameter(int p_nKey, int& p_nVal);
    bool getDNMode(int& mode);
    bool getBeaway(int& beaway);
    bool getMirrorValue(int& mirror);

    // --- text forms ---
    int setParameters(const std::string& p_Parameters, bool p_bCache);
    int setParameter(int key, int value, bool p_bCache);
    bool getParameters(const std::string& p_strIds, std::string& out);
    bool getAllParameters(std::string& out);
    int SensorCheck(std::string& io);
    bool parseSensorParameter(const std::string& p_strIds, std::vector<std::string>& items);

    // --- handlers ---
    int notifyToVideo(int nKey, int nVal);
    int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int getCmdExecStatus(int cmd, int& value);
    int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal);

    // --- lens, exposure and illumination (1 success, 0 failure) ---
    int focusFar();
    int focusNear();
    int irisUp();
    int irisDown();
    int zoomIn();
    int zoomOut();
    int setZoomValue(int position);
    int getZoomValue(int& position, int& ratio);
    int setPTZRunState(int state);
    int setFocusValue(int position);
    int getFocusValue(int& position);
    int setFocusMode(int mode);
    int getFocusMode(int& mode);
    int getAFStatistic(unsigned& statistic);
    int getWDR(int& mode);
    int getIRSwitch(int& value);
    int getWhiteSwitch(int& value);
    int getWhiteMode(int& mode);
    int getIrisValue(int& value);
    int setIrisValue(int value);
    int getCameraVerInf(std::string& version);
    int setWhiteMode(int mode);
    int setIRSwitch(int value);
    int setWhiteSwitch(int value);
    int getShutterValue(int& position);
    int setShutterValue(int position);
    int shutterUp();
    int shutterDown();

    // --- schemes ---
    int switch_to(int index, bool p_bApplyAll);
    int LPR_switch_to(int index);
    bool setParamScheme(int p_nScheme);
    int getParamScheme(int& scheme);
    bool setParamMode(int p_nMode);
    int getParamMode(int& mode);

    // --- scheduler ---
    int sensorThread();
    int judgeCurScheme(int& nScheme, int& nSchedule);
    int paramCheck();
    int getDNState(int& state);

    // --- restore and flush ---
    int flush();
    int restore(int p_nKey);
    bool restoreAeMode();
    bool resetToLastParameters();
    bool setMirrorMode(int mode);
    bool setDNMode(int mode);

    // --- UI files and ranges ---
    std::string getUIStyleFile();
    std::string getUILanguageFile(int LanguageId);
    std::string getUICommonFile(int LanguageId);
    bool getSensorParamRange(int p_nCmd, int& DefaltParam, std::string& strParamRange);

    // --- data members, in declared order (the host writes none of them) ---
    SysConfig m_stSysConf;
    s32 m_nCameraID;
    QxMutex m_objMutex;
    GThread* m_pSensorThread;
    s32 m_nLastScheme;
    s32 m_nCurScheme;
    s32 m_nParamMode;
    KeyVal** m_ppUserKeyVal;
    KeyVal* m_pstKeyValTmp;
    KeyVal* m_pFctKeyVal;
    u32 m_nKeyValSum;
    KeyVal* m_pstKeyValCopy;
    keycmd* m_pKeyCmdMap;
    u32 m_nVersion;
    const VideoStreamModule* m_pVideoStreamModule;
    MachineInfo m_objMachineInfo;
    std::atomic<u32> m_nFlags;
    u32 m_nKeyCmdNum;
    s32 m_nLastSchedule;
    bool m_bLprDevice;
    bool m_bShowWDRFalg;
    bool m_bTimedScheme;
    bool m_bDNScheme;
    SensorZoomFocusParam m_objZoomFocusParam;
};

// --- process-wide flags ---
extern bool g_bShoWBeawayFalg;  // true by default
extern int g_nDebugLevel;       // 1 by default
extern bool g_bEnAssert;        // false by default
void setshowBeawayFalg(bool show);
bool getshowBeawayFalg();
void updateDebugLevel();

// --- system configuration ---
int initSysConf(int channel, const ModuleConfigure& configure, SysConfig* p_stSysConf);
void uinitSysConf(SysConfig* p_stSysConf);
int getDetailFieldTou32(const char* detail, const char* name, u32* value);
// Copies the field's value without a terminator into a caller's zeroed buffer of 10 bytes;
// a longer value is cut to 9 characters.
int getDetailFieldToStr(const char* detail, const char* name, char* value);

// --- style merge, dynamic style, factory defaults ---
int mergeStyle(ModuleConfig* moduleConfig, char** ui_style, char* ui_styleDiversity);
int updateStyleTab(TiXmlDocument* doc_style, const char* action, const char* tab_key,
                   const TiXmlElement* content);
int getDnaStyle(int p_channelID, const char* szStyle, std::string& result, bool p_bShowWDRFalg);
int doDnaStyle(TiXmlElement* start, int cmd, const ia_dynamic_params_attr_st* range);
int doCustomizeStyle(TiXmlElement* start, int cmd, ia_dynamic_params_attr_st* range);
int getNodebyCmdId(TiXmlElement* start, int id, TiXmlElement*& found);
int getDnaValbyCmdId(TiXmlElement* start, int id, int& value);
int ModifyNodebyCmdId(TiXmlElement* start, int id);
int DeleteNode(TiXmlElement* root, TiXmlElement* node);
// Writes at most `capacity` pairs; a style with more is cut there with an assertion report.
int getFctData(int p_channelID, char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
               bool p_bShowWDRFalg, u32 capacity = 150);
int style2KeyVal(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                 u32 capacity = 150);

// --- stored files (device paths) ---
// "/mnt/mtd/code/config_file/sensor-thermal%d.cfg" on channel 2, else ".../sensor%d.cfg".
std::string getParamFileName(int p_nCameraID, int scheme);
INT64 getFileLen(const char* file_name);
int loadFromFile(const char* path, char* buffer, INT64 length);
int saveToFile(const char* path, const char* data, INT64 file_len);
int keyValFromFile(const char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum);
// 0 when the new records are in place on the medium; -1 (reported) when nothing was saved.
int keyValToFile(const char* file_name, const KeyVal* p_pKeyVal, u32 p_nKeyValSum);
// 0 with the stored version; -1 when the file is missing or shorter than 4 bytes; -2 when it
// exists but cannot be opened or read.
int getVersion(u32* version);
int setVersion(u32 version);

// --- parameter text and correction ---
void keyval_st2str(std::string& out, const KeyVal* p_pKeyval, u32 count);
// Parses "(k,v)(k,v)..." into at most `capacity` pairs; pairs beyond it are dropped with a
// report. Returns the number of pairs dropped.
int keyval_str2st(const std::string& text, KeyVal* p_pKeyval, u32* count,
                  u32 capacity = 0xFFFFFFFFu);
int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 count);
