/// \file
/// The public header of libsensordll.so: the image-sensor controller of one video channel. It
/// owns every image-tuning parameter, routes keys to the ISP, keeps one cached parameter set per
/// scheme, switches schemes by request, by time of day or by day/night state from its worker
/// thread, and stores the sets on flash.
///
/// Locking: m_objMutex is one non-recursive mutex per controller. These operations hold it for
/// their whole body: init, uinit, resetParameters, setParameters (both forms),
/// setParameter, getParameter, getAllParameters, restore, resetToLastParameters, flush,
/// setParamScheme, getParamScheme, setParamMode, getParamMode, getUIStyleFile,
/// getUILanguageFile, getUICommonFile, getSensorParamRange, SensorCheck, getCmdExecStatus,
/// getDNState, setChannelID, setVideoStreamModule, getSensorType, setShowWDRFalg,
/// getShowWDRFalg, getSensorZoomFocusParam and setSensorZoomFocusParam. The operations built on
/// them take it per call or per ISP exchange: getParameters, the lens, exposure and illumination
/// operations, setMirrorMode, setDNMode, restoreAeMode and the other getters of single keys. So
/// no host operation sees arrays that init is allocating or uinit releasing; on a torn-down
/// controller each answers its failure value; uinit is idempotent and stops the worker once.
/// The handlers, the cache operations, doIaCmd, switch_to, LPR_switch_to, judgeCurScheme and
/// paramCheck take no lock: the library calls them with the mutex held. The worker thread takes
/// it only while no host operation holds or waits for it, and otherwise leaves its switch to a
/// later pass.
///
/// The controller calls the video-stream module (notifySensorParam, getAVStreamParams) with the
/// mutex held, and the module may call back into the controller from those calls: an operation
/// entered again on the thread that holds the mutex does not wait for it. A read (getParameter,
/// getParamScheme, getUIStyleFile and the other getters) answers from the state as it stands; a
/// change (setParameter, flush, setParamScheme, init, ...) does nothing and returns its failure
/// value, with one assertion report. The calls stay under the mutex because a notification sits
/// between the ISP calls of one set and the stream query between init's steps: released there,
/// another host thread would run on a half-applied set or a half-built channel.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "SensorApi.h"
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

/// The result of an int operation that succeeded.
#define SNS_SUCCESS 0

/// The merged style document, left in place for the whole process.
#define UI_MERGE_STYLE_FILE "/tmp/merge_style.xml"

/// Keys of the key-command map (KEY_BRIGHTNESS = 34, ...), derived from the map's one table.
enum SensorKey : u32 {
/// One enumerator per row of KeyCmdTable.def: its name and key.
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) name = (key),
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
};

/// Keys and codes that have no row of their own in the map.
enum : u32 {
    /// Infrared medium strength under the intelligent light type.
    KEY_IR_MANUAL_STRG_MEDIUM_INTELL = 201,
    /// Infrared far strength under the intelligent light type.
    KEY_IR_MANUAL_STRG_FAR_INTELL = 202,
    /// White-light medium strength under the intelligent light type.
    KEY_WHITE_MANUAL_STRG_MEDIUM_INTELL = 204,
    /// White-light far strength under the intelligent light type.
    KEY_WHITE_MANUAL_STRG_FAR_INTELL = 205,
    /// Video notification sent with 0 before and 1 after a WDR mode change.
    KEY_WDR_SWITCH_DONE = 2370,
};

/// One image parameter: 8 bytes, key first.
struct KeyVal {
    /// The parameter's key (a key of the key-command map).
    u32 key;
    /// The parameter's value.
    s32 value;
};
static_assert(sizeof(KeyVal) == 8, "KeyVal is the 8-byte record of the parameter files");

class ISensorController;

/// Handler of a map row: (ISP command, ISP option, value or record) -> 0 on success.
typedef int (ISensorController::*KeyCmdHandler)(u32 p_nKey, u32 p_nDir, void* p_pVal);

/// One row of the key-command map.
struct keycmd {
    /// The key the row routes.
    u32 key;
    /// The ISP command the handler is called with.
    u32 ia_cmd;
    /// The row's handler; null for rows without one.
    KeyCmdHandler handler;
    /// The key's name, e.g. "KEY_BRIGHTNESS".
    char key_name[32];
    /// The handler's name, e.g. "&ISensorController::doIaCmd", or "NULL".
    char handler_name[64];
};

/// The host's module configuration, copied into fixed fields.
struct ModuleConfig {
    /// The module id.
    s32 nModuleId;
    /// The module's parameter text, cut to 255 characters.
    char szParameters[256];
    /// The module's detail text, e.g. "(max_scheme=4)(isInfrared=1)", cut to 511 characters.
    char szDetail[512];
};

/// One entry of the language table.
struct LanguageConfig {
    /// The language id.
    s32 nLanguageId;
    /// The language's name.
    char szLanguageName[32];
    /// The language document (C allocator), or null.
    char* szLanguageFile;
    /// The common document (C allocator), or null.
    char* szCommonFile;
};

/// The system configuration of a channel.
struct SysConfig {
    /// The module configuration init was given.
    ModuleConfig moduleConfig;
    /// The number of user schemes: the detail field "max_scheme", else 4.
    u32 nSchemeSum;
    /// The number of entries at pstLanguageConfig (nothing fills the table: 0).
    u32 nLanguageSum;
    /// The language table, or null.
    LanguageConfig* pstLanguageConfig;
    /// The merged style document (C allocator), or null before init and after uinit.
    char* szUIStyle;
    /// The device type of the machine information.
    u32 nDeviceType;
};

/// The controller of one video channel; the host creates one per channel (locking: see the
/// header's description).
class SENSOR_API ISensorController {
  public:
    /// m_nFlags bits and masks.
    enum : u32 {
        initializing_flag = 0x01,    ///< init is running.
        uninitializing_flag = 0x02,  ///< uinit is running.
        initialized_flag = 0x04,     ///< The channel is initialised (between init and uinit).
        resetting_flag = 0x08,       ///< resetParameters is running.
        reloading_flag = 0x10,       ///< resetToLastParameters is re-applying the stored set.
        switching_flag = 0x20,       ///< A scheme switch is running.
        /// While any of these bits is set, doIaCmd_User drops one-shot lens actions.
        oneshot_ignore_mask = 0x39,
        /// While any of these bits is set, scheme and mode changes wait and the scheduler does
        /// not switch.
        busy_mask = 0x38,
    };

    /// Reads the machine information and creates, without starting, the worker thread
    /// "SensorThread". Takes no lock.
    ISensorController();
    /// Stops and deletes the worker thread; it releases none of init's arrays, so call uinit
    /// first. Takes no lock.
    ~ISensorController();
    /// Not copyable.
    ISensorController(const ISensorController&) = delete;
    /// Not assignable.
    ISensorController& operator=(const ISensorController&) = delete;

    /** \name Channel setup and accessors
     *  The host sets the channel up with these before init and reads its identity after. */
    /** @{ */
    /// Sets the 1-based channel number; on a device of type 13 (thermal) the channel is
    /// always 2. Holds m_objMutex for its whole body.
    void setChannelID(int channel);
    /// Sets the host's video-stream module that receives the video notifications (null: none
    /// are sent). Holds m_objMutex for its whole body.
    void setVideoStreamModule(const VideoStreamModule* module);
    /// Returns the module id of the module configuration (0 before init). Holds m_objMutex for
    /// its whole body.
    int getSensorType();
    /// Returns 1 while the channel is initialised, else 0. Takes no lock (the flags are
    /// atomic).
    int getSensorStatus();
    /// Does nothing (kept for the host's interface). Takes no lock.
    void printDebugMsg();
    /// Sets whether the style shows the WDR setting (init decides it again from the streams).
    /// Holds m_objMutex for its whole body.
    void setShowWDRFalg(bool show);
    /// Reads whether the style shows the WDR setting; returns true. Holds m_objMutex for its
    /// whole body.
    bool getShowWDRFalg(bool& show);
    /// Sets the process-wide show-beaway flag (setshowBeawayFalg). Takes no lock.
    void setShowBeawayFalg(bool show);
    /// Reads the process-wide show-beaway flag; returns true. Takes no lock.
    bool getShowBeawayFalg(bool& show);
    /// Copies the zoom and focus parameters out; returns 0. Holds m_objMutex for its whole
    /// body.
    int getSensorZoomFocusParam(SensorZoomFocusParam& param);
    /// Copies the zoom and focus parameters in (their lock flag makes doIaCmd drop lens
    /// commands 1536 to 1616); returns 0. Holds m_objMutex for its whole body.
    int setSensorZoomFocusParam(SensorZoomFocusParam& param);
    /** @} */

    /** \name Per-scheme cache (internal, no lock)
     *  Called by the library itself with the mutex held. */
    /** @{ */
    /// Stores value for key in the cache of scheme (the factory set only with force). Returns
    /// the entry's index; -2 for a scheme beyond the user schemes without force; -1 without
    /// sets, past the factory set or when the set lacks the key. Takes no lock (the library
    /// calls it with m_objMutex held).
    int setKeyValToCache(u32 scheme, u32 key, u32 value, bool force);
    /// Reads the value of key from the cache of scheme (the factory set included). Returns the
    /// entry's index, or -1 without sets, for a scheme past the factory set or when the set
    /// lacks the key. Takes no lock (the library calls it with m_objMutex held).
    int getKeyValFromCache(u32 scheme, u32 key, u32& value);
    /// Whether the cache of the scheme in force (during a switch: of the scheme being left)
    /// holds this pair's value. Takes no lock (the library calls it with m_objMutex held).
    bool isKeyValSame(const KeyVal& keyval);
    /** @} */

    /** \name Key-command map and generic dispatch (internal)
     *  Called by the library itself with the mutex held. */
    /** @{ */
    /// Fills the m_nKeyCmdNum rows at m_pKeyCmdMap from the map's table; m_nKeyCmdNum
    /// becomes the table's number of rows (one per row of KeyCmdTable.def). Does nothing (with
    /// an assertion report) without room for the rows. A step of init, not exported. Takes no
    /// lock.
    SENSOR_INTERNAL void buildKeyCmdMap();
    /// Copies the row of key from map into row. Returns the row's index, or -1 when map is null
    /// or lacks the key. Takes no lock.
    int findFromKeyCmdMap(const keycmd* map, u32 key, keycmd& row);
    /// Sends one ISP command through ia_ioctrl_v2 on this channel and returns the ISP's result
    /// (0 success); a lens command (1536 to 1616) while the zoom/focus lock is on is dropped
    /// and answers 0. Takes no lock (the library calls it with m_objMutex held).
    int doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// doIaCmd, except that while a switch, reset or reload re-applies a whole set the one-shot
    /// lens action is dropped and answers 0. Takes no lock (the library calls it with
    /// m_objMutex held).
    int doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /** @} */

    /** \name Life cycle
     *  The host brings the channel up and down. */
    /** @{ */
    // The arrays init allocates with the C allocator: one block of nSchemeSum + 1 sets of
    // m_nKeyValSum entries with its pointer table (m_ppUserKeyVal[0] is the block), the scratch
    // sets and the map. allocateSchemeSets makes the block and the table for
    // m_stSysConf.nSchemeSum; releaseArrays frees whatever is set and nulls the pointers
    // (m_pFctKeyVal included).
    /// Allocates the block of nSchemeSum + 1 sets of m_nKeyValSum entries and its pointer table
    /// (aborts when out of memory). A step of init, not exported. Takes no lock.
    SENSOR_INTERNAL void allocateSchemeSets();
    /// Frees whatever of init's arrays is set and nulls the pointers (m_pFctKeyVal included). A
    /// step of uinit, not exported. Takes no lock.
    SENSOR_INTERNAL void releaseArrays();
    /// Brings the channel up: system configuration and merged style, factory set, per-scheme
    /// sets from the stored files (all rewritten when the version file is missing or not 8,
    /// kept when it cannot be read), key-command map, scheme 0 unless a scheduled mode is set,
    /// one scheduler pass, then the worker thread. Tears an initialised channel down first;
    /// returns true. Holds m_objMutex for its whole body.
    bool init(const ModuleConfigure& p_objModuleConfigure);
    /// Stops the worker thread and releases every array and text init allocated; does nothing
    /// on a channel that is not initialised (so a second call is harmless). Holds m_objMutex
    /// for its whole body.
    void uinit();
    /// Factory reset: switches to the factory set, deletes every stored parameter file, then
    /// uinit and init again with the kept module configuration (at debug level 6 or more the
    /// device's module file's first module); scheme 0 is in force after it. Returns true, also
    /// on a channel that is not initialised (nothing done); false when a scheme file of the
    /// channel could not be removed (that scheme keeps its stored values). Holds m_objMutex for
    /// its whole body.
    bool resetParameters();
    /** @} */

    /** \name Parameter application and reading
     *  The host sets and reads parameters by key. */
    /** @{ */
    /// Applies the pairs in order, each through its map row's handler (a key without a row goes
    /// to the ISP as its own command); with p_bCache values the cache already holds are skipped
    /// and applied ones stored in the scheme in force. Returns 0, minus the key whose handler
    /// failed (the pairs after it are not applied), or -1 before init. Holds m_objMutex for its
    /// whole body. Handlers may overwrite the values in p_pKeyval.
    int setParameters(KeyVal* p_pKeyval, u32 count, bool p_bCache);
    /// Reads key from the cache of the scheme in force, else from the ISP (the key as ISP
    /// command); the infrared switch, mode and strength keys missing from the cache read as -1.
    /// Returns false when the ISP refused. Holds m_objMutex for its whole body.
    bool getParameter(int p_nKey, int& p_nVal);
    /// getParameter of KEY_DN_MODE; returns true. Holds m_objMutex through getParameter.
    bool getDNMode(int& mode);
    /// getParameter of KEY_BEAWAY. Holds m_objMutex through getParameter.
    bool getBeaway(int& beaway);
    /// getParameter of KEY_MIRROR. Holds m_objMutex through getParameter.
    bool getMirrorValue(int& mirror);
    /** @} */

    /** \name Text forms
     *  The host sets and reads parameters as "(key,value)" texts. */
    /** @{ */
    /// Parses the text "(k,v)(k,v)..." (at most one set's worth of pairs) and applies the pairs
    /// like the KeyVal form. Returns 0, minus the failed key, or -1 before init. Holds
    /// m_objMutex for its whole body.
    int setParameters(const std::string& p_Parameters, bool p_bCache);
    /// Applies the one pair (key, value) like setParameters. Returns 0, minus the key when its
    /// handler failed, or -1 before init. Holds m_objMutex for its whole body.
    int setParameter(int key, int value, bool p_bCache);
    /// Reads each key of the id list "(k,k,...)" with getParameter and writes the pairs read as
    /// "(k,v)..." into out (prints the line "@@ out_Parameters = ... @@"). Returns false for a
    /// malformed id list. Holds m_objMutex per key through getParameter.
    bool getParameters(const std::string& p_strIds, std::string& out);
    /// Appends every pair of the scheme in force to out as text: the cache corrected against
    /// the ISP (keyval_correct) when the merged style's maximum shutter is below 200 or
    /// missing, else the stored file. Returns false before init, true otherwise (nothing
    /// appended without a scheme in force). Holds m_objMutex for its whole body.
    bool getAllParameters(std::string& out);
    /// Sends the sensor check record of the first three numbers of the list "(a,b,c)" (b = 2
    /// reads, and io becomes the read value). Returns the ISP's result, or 0 for a list of
    /// fewer than three numbers. Holds m_objMutex for its whole body.
    int SensorCheck(std::string& io);
    /// Splits the id list "(a,b,...)" at the commas into items. Returns false unless the text
    /// is one pair of parentheses around at least one character. Takes no lock.
    bool parseSensorParameter(const std::string& p_strIds, std::vector<std::string>& items);
    /** @} */

    /** \name Handlers (internal)
     *  Handlers of the key-command map's rows: called by the library itself with the mutex held. */
    /** @{ */
    /// Sends (channel, key, value) to the video-stream module (channel 1 on a type-13 device)
    /// and returns its answer, 0 without a module. Takes no lock (the library calls it with
    /// m_objMutex held).
    int notifyToVideo(int nKey, int nVal);
    /// WDR mode handler: notifies KEY_WDR_SWITCH_DONE 0, the key, then sends the command and
    /// notifies KEY_WDR_SWITCH_DONE 1; while the style hides WDR it sets the value to 0 and
    /// sends nothing. Returns the video module's answer to the key. Takes no lock (the library
    /// calls it with m_objMutex held).
    int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// Sends the command, then notifies the video module of the value; returns the video
    /// module's answer. Takes no lock (the library calls it with m_objMutex held).
    int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// Anti-shake handler: notifies the video module, then sends the command; returns the ISP's
    /// result. Takes no lock (the library calls it with m_objMutex held).
    int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// Panorama handler: notifies the video module only (stitching is the video pipeline's);
    /// returns 0. Takes no lock (the library calls it with m_objMutex held).
    int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// Reads the execution status of an ISP command into value. Returns 1, or 0 when the ISP
    /// refused. Holds m_objMutex for its whole body.
    int getCmdExecStatus(int cmd, int& value);
    /// Mirror handler: sends the effective mirror (1 and 2 exchanged while the cached beaway
    /// mode is on) to the video module and the ISP; the caller caches the user's value. Returns
    /// the ISP's result. Takes no lock (the library calls it with m_objMutex held).
    int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// Orientation (beaway) handler: notifies the re-derived mirror and the value, then sends
    /// the value; while the style hides the setting it sets the value to 0 and sends nothing.
    /// Returns the ISP's result, 0 when hidden. Takes no lock (the library calls it with
    /// m_objMutex held).
    int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// Day/night threshold handler: sends the threshold record completed from the scheme in
    /// force. Returns the ISP's result, 0 while a reload re-applies the stored set. Takes no
    /// lock (the library calls it with m_objMutex held).
    int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /// Day/night time handler: sends the time record completed from the scheme in force;
    /// returns the ISP's result. Takes no lock (the library calls it with m_objMutex held).
    int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /** @} */

    /** \name Lens, exposure and illumination (1 success, 0 failure)
     *  The host drives the lens, exposure and lights directly; 1 on success, 0 on failure. */
    /** @{ */
    /// One focus step far (the focus mode first); 1 when the ISP accepted the step, else 0.
    /// Holds m_objMutex for each ISP exchange.
    int focusFar();
    /// One focus step near (the focus mode first); 1 when the ISP accepted the step, else 0.
    /// Holds m_objMutex for each ISP exchange.
    int focusNear();
    /// Opens the iris one step after setting the manual-iris exposure mode; 1 on success, 0
    /// when the ISP refused either. Holds m_objMutex for each ISP exchange.
    int irisUp();
    /// Closes the iris one step after setting the manual-iris exposure mode; 1 on success, 0
    /// when the ISP refused either. Holds m_objMutex for each ISP exchange.
    int irisDown();
    /// One zoom step in; 1 on success, 0 when the ISP refused. Holds m_objMutex for each ISP
    /// exchange.
    int zoomIn();
    /// One zoom step out; 1 on success, 0 when the ISP refused. Holds m_objMutex for each ISP
    /// exchange.
    int zoomOut();
    /// Sends the zoom motor position; 1 on success, 0 when the ISP refused. Holds m_objMutex
    /// for each ISP exchange.
    int setZoomValue(int position);
    /// Reads the zoom motor position and its ratio in thousandths (1000 = 1x); 1 on success, 0
    /// when the ISP refused. Holds m_objMutex for each ISP exchange.
    int getZoomValue(int& position, int& ratio);
    /// Sends the PTZ run state (ISP command 1632); 1 on success, 0 when the ISP refused. Holds
    /// m_objMutex for each ISP exchange.
    int setPTZRunState(int state);
    /// Sends the focus position; 1 on success, 0 when the ISP refused. Holds m_objMutex for
    /// each ISP exchange.
    int setFocusValue(int position);
    /// Reads the focus position; 1 on success, 0 when the ISP refused. Holds m_objMutex for
    /// each ISP exchange.
    int getFocusValue(int& position);
    /// Sends the focus mode; 1 on success, 0 when the ISP refused. Holds m_objMutex for each
    /// ISP exchange.
    int setFocusMode(int mode);
    /// Reads the focus mode; 1 on success, 0 when the ISP refused. Holds m_objMutex for each
    /// ISP exchange.
    int getFocusMode(int& mode);
    /// Reads the autofocus statistic (ISP command 1648); 1 on success, 0 when the ISP refused.
    /// Holds m_objMutex for each ISP exchange.
    int getAFStatistic(unsigned& statistic);
    /// Reads the WDR mode from the ISP; 1 on success, 0 when the ISP refused. Holds m_objMutex
    /// for each ISP exchange.
    int getWDR(int& mode);
    /// Reads the infrared switch from the ISP; 1 on success, 0 when the ISP refused. Holds
    /// m_objMutex for each ISP exchange.
    int getIRSwitch(int& value);
    /// Reads the white-light switch from the ISP; 1 on success, 0 when the ISP refused. Holds
    /// m_objMutex for each ISP exchange.
    int getWhiteSwitch(int& value);
    /// Reads the white-light mode from the ISP; 1 on success, 0 when the ISP refused. Holds
    /// m_objMutex for each ISP exchange.
    int getWhiteMode(int& mode);
    /// Reads the iris position; 1 on success, 0 when the ISP refused. Holds m_objMutex for each
    /// ISP exchange.
    int getIrisValue(int& value);
    /// Sends the iris position after the manual-iris exposure mode (below 256 sent as 256,
    /// above 25600 as the out-of-range code 1048576); 1 on success, else 0. Holds m_objMutex
    /// for each ISP exchange.
    int setIrisValue(int value);
    /// Reads the camera's ISP version text; 1 on success, 0 when the ISP refused. Holds
    /// m_objMutex for each ISP exchange.
    int getCameraVerInf(std::string& version);
    /// Sets KEY_WHITE_MODE through setParameter (cached); 1 on success, else 0. Holds
    /// m_objMutex through setParameter.
    int setWhiteMode(int mode);
    /// Sets the infrared switch through setParameter; switching on first turns the white light
    /// off when it reads as on. 1 on success, 0 when a step failed (then nothing is set). Holds
    /// m_objMutex through setParameter.
    int setIRSwitch(int value);
    /// Sets the white-light switch through setParameter; switching on first turns the infrared
    /// off when it reads as on. 1 on success, 0 when a step failed (then nothing is set). Holds
    /// m_objMutex through setParameter.
    int setWhiteSwitch(int value);
    /// Reads the maximum shutter's position in the list of allowed values
    /// (getSensorParamRange); 1 on success, 0 when the ISP refused or the value is not listed.
    /// Holds m_objMutex through getSensorParamRange and for the ISP exchange.
    int getShutterValue(int& position);
    /// Sets the maximum shutter to the allowed value at position through setParameter; 1 on
    /// success, 0 for a position outside the list or a refusal. Holds m_objMutex per step
    /// (getSensorParamRange, setParameter).
    int setShutterValue(int position);
    /// Moves the maximum shutter one allowed value up (it stays at the end); 1 on success,
    /// else 0. Holds m_objMutex per step (getSensorParamRange, the ISP exchange, setParameter).
    int shutterUp();
    /// Moves the maximum shutter one allowed value down (it stays at the start); 1 on success,
    /// else 0. Holds m_objMutex per step (getSensorParamRange, the ISP exchange, setParameter).
    int shutterDown();
    /** @} */

    /** \name Schemes
     *  The host switches schemes and the parameter mode (switch_to and LPR_switch_to are the
     *  library's own steps). */
    /** @{ */
    /// Makes scheme index the scheme in force and applies its set (p_bApplyAll: every pair,
    /// uncached; otherwise only the values that differ from the scheme left). Returns 0, also
    /// for an index without a set. Takes no lock (its callers hold m_objMutex).
    int switch_to(int index, bool p_bApplyAll);
    /// Applies a copy of scheme index with the day/night mode off, every pair uncached (the
    /// plate-recognition camera outside its windows); returns 0. Takes no lock (its caller, the
    /// worker, holds m_objMutex).
    int LPR_switch_to(int index);
    /// Switches to scheme p_nScheme (the last index is the factory set), waiting in half-second
    /// steps while a switch, reset or reload runs. Returns false for an index out of range or
    /// before init. Holds m_objMutex for its whole body.
    bool setParamScheme(int p_nScheme);
    /// Reads the scheme in force (-1 before init); returns 1. Holds m_objMutex for its whole
    /// body.
    int getParamScheme(int& scheme);
    /// Sets the parameter mode (0 stops automatic switching, 1 allows it), waiting like
    /// setParamScheme; returns true. Holds m_objMutex for its whole body.
    bool setParamMode(int p_nMode);
    /// Reads the parameter mode; returns 1. Holds m_objMutex for its whole body.
    int getParamMode(int& mode);
    /** @} */

    /** \name Scheduler
     *  The worker thread's pass and its rules (getDNState is for the host). */
    /** @{ */
    /// One scheduler pass (the worker's body): waits a second, then, when no host operation
    /// holds or waits for m_objMutex, takes it and switches to the scheme the time window or
    /// day/night state calls for. Returns 0. Holds m_objMutex for the pass, none during a reset.
    int sensorThread();
    /// Finds the first user scheme whose daily window [start, end) holds the device clock:
    /// nScheme its index and nSchedule 1, else 0 and 0. Returns 0. Takes no lock (the library
    /// calls it with m_objMutex held).
    int judgeCurScheme(int& nScheme, int& nSchedule);
    /// Checks the window of the scheme in force. Returns 0, 505 for a start past 24:00, 506 for
    /// an end past 24:00, 507 for a start not before the end or no set in force. Takes no lock
    /// (the library calls it with m_objMutex held).
    int paramCheck();
    /// Reads the ISP's day/night state (non-zero: night); 1 on success, 0 when the ISP refused.
    /// Holds m_objMutex for its whole body.
    int getDNState(int& state);
    /** @} */

    /** \name Restore and flush
     *  The host saves the scheme in force and re-sends stored values. */
    /** @{ */
    /// Saves the set of the user scheme in force to its parameter file. Returns 0 (also for the
    /// factory set or nothing in force), paramCheck's code when the scheme's window is invalid,
    /// or -1 when nothing was saved. Holds m_objMutex for its whole body.
    int flush();
    /// Sends the cached value of key in the scheme in force to the ISP again (uncached).
    /// Returns 0, -1 without a set in force or when the set lacks the key, or minus the key
    /// when the handler failed. Holds m_objMutex for its whole body.
    int restore(int p_nKey);
    /// restore of the focus mode, then of the exposure mode; true when both succeeded. Holds
    /// m_objMutex through restore.
    bool restoreAeMode();
    /// Re-applies the stored file of the user scheme in force (cached). Returns true, false
    /// when a handler failed; true without a stored scheme in force. Holds m_objMutex for its
    /// whole body.
    bool resetToLastParameters();
    /// Sets KEY_MIRROR through setParameter and saves with flush; false only when setting
    /// failed. Holds m_objMutex through setParameter and flush.
    bool setMirrorMode(int mode);
    /// Sets KEY_DN_MODE through setParameter; true on success. Holds m_objMutex through
    /// setParameter.
    bool setDNMode(int mode);
    /** @} */

    /** \name UI files and ranges
     *  The host asks for the style document and the allowed ranges. */
    /** @{ */
    /// Returns the dynamic style: the merged style with the ISP's defaults and allowed values
    /// now (getDnaStyle); empty before init. Holds m_objMutex for its whole body.
    std::string getUIStyleFile();
    /// Returns the language document of LanguageId (else of the first entry); empty when the
    /// table is empty. Holds m_objMutex for its whole body.
    std::string getUILanguageFile(int LanguageId);
    /// Returns the common document of LanguageId (else of the first entry); empty when the
    /// table is empty. Holds m_objMutex for its whole body.
    std::string getUICommonFile(int LanguageId);
    /// For KEY_MAX_SHUTTER, KEY_FIX_SHUTTER, KEY_IRIS_POSITION and KEY_AUTO_FOCUS_NEAR_LIMIT
    /// when the ISP lists them as dynamic: the default and the allowed values separated by
    /// blanks (appended to strParamRange). Returns false for another key or one the ISP does
    /// not list; true (nothing written) for a lowest..highest range. Holds m_objMutex for its
    /// whole body.
    bool getSensorParamRange(int p_nCmd, int& DefaltParam, std::string& strParamRange);
    /** @} */

    /** \name Data members, in declared order (the host writes none of them)
     *  Part of the fixed layout of the class; the host writes none of them. */
    /** @{ */
    /// The channel's system configuration (init fills it).
    SysConfig m_stSysConf;
    /// The 1-based channel number (1 by default).
    s32 m_nCameraID;
    /// The controller mutex (not recursive). An operation entered again on the thread that holds
    /// it does not wait: reads answer, changes return their failure value with one report (the
    /// file's Locking note says why the video-stream module's calls stay under it).
    QxMutex m_objMutex;
    /// The worker thread "SensorThread".
    GThread* m_pSensorThread;
    /// The scheme in force before the last switch (-1: none).
    s32 m_nLastScheme;
    /// The scheme in force (-1: none; nSchemeSum is the factory set).
    s32 m_nCurScheme;
    /// The parameter mode: 1 allows automatic switching, 0 stops it.
    s32 m_nParamMode;
    /// The pointer table of the nSchemeSum + 1 sets; element 0 is the block.
    KeyVal** m_ppUserKeyVal;
    /// Scratch set of m_nKeyValSum entries (text entry points, reloads).
    KeyVal* m_pstKeyValTmp;
    /// The factory set (the last set of the block after init).
    KeyVal* m_pFctKeyVal;
    /// The number of entries per set.
    u32 m_nKeyValSum;
    /// Scratch set for the LPR switch and the LPR defaults.
    KeyVal* m_pstKeyValCopy;
    /// The rows of the key-command map.
    keycmd* m_pKeyCmdMap;
    /// The layout version of the parameter files (8).
    u32 m_nVersion;
    /// The host's video-stream module, or null.
    const VideoStreamModule* m_pVideoStreamModule;
    /// The machine information the constructor read.
    MachineInfo m_objMachineInfo;
    /// The flag bits (initializing_flag and the others).
    std::atomic<u32> m_nFlags;
    /// The number of map rows: the rows allocated (150) until buildKeyCmdMap, then the rows of
    /// KeyCmdTable.def it filled.
    u32 m_nKeyCmdNum;
    /// Whether the last LPR pass was inside a window (1), outside (0), or none yet (255).
    s32 m_nLastSchedule;
    /// Whether this is a plate-recognition (LPR) device without infrared marks.
    bool m_bLprDevice;
    /// Whether the style shows the WDR setting.
    bool m_bShowWDRFalg;
    /// Whether schemes switch by time of day (scheme mode 1).
    bool m_bTimedScheme;
    /// Whether schemes follow the day/night state (scheme mode 2).
    bool m_bDNScheme;
    /// The zoom and focus parameters.
    SensorZoomFocusParam m_objZoomFocusParam;
    /** @} */
};

/** \name Process-wide flags
 *  Shared by every controller of the process. */
/** @{ */
/// Process-wide: whether the style shows the orientation (beaway) setting; true by default.
extern SENSOR_API bool g_bShoWBeawayFalg;
/// Process-wide debug level, 1 by default (updateDebugLevel refreshes it).
extern SENSOR_API int g_nDebugLevel;
/// Process-wide assertion switch, false by default: an assertion report aborts when it is on.
extern SENSOR_API bool g_bEnAssert;
/// Sets the process-wide show-beaway flag (atomic). Takes no lock.
SENSOR_API void setshowBeawayFalg(bool show);
/// Reads the process-wide show-beaway flag (atomic). Takes no lock.
SENSOR_API bool getshowBeawayFalg();
/// Reads g_nDebugLevel and g_bEnAssert from "/mnt/mtd/sign/Debug.sign" (line 1 the level, line
/// 2 non-zero to abort on an assertion report); no file gives 1 and false, an unreadable one
/// keeps the values. Takes no lock.
SENSOR_API void updateDebugLevel();
/** @} */

/** \name System configuration
 *  Steps of init that the library exports; a host does not call them. */
/** @{ */
/// Fills the system configuration of channel: the module texts, the scheme count, the device
/// type, and the style merged with its diversity document (written to "/tmp/merge_style.xml").
/// Returns 0; trouble is reported only. Takes no lock.
SENSOR_API int initSysConf(int channel, const ModuleConfigure& configure, SysConfig* p_stSysConf);
/// Frees the texts initSysConf allocated and nulls them. Takes no lock.
SENSOR_API void uinitSysConf(SysConfig* p_stSysConf);
/// Reads the detail field name as a number (at most 9 characters of it). Returns 0, or -1 when
/// the field is missing. Takes no lock.
SENSOR_API int getDetailFieldTou32(const char* detail, const char* name, u32* value);
/// Reads the detail field name as text. Copies the field's value without a terminator into a
/// caller's zeroed buffer of 10 bytes; a longer value is cut to 9 characters. Returns 0, or -1
/// when the field is missing. Takes no lock.
SENSOR_API int getDetailFieldToStr(const char* detail, const char* name, char* value);
/** @} */

/** \name Style merge, dynamic style, factory defaults
 *  Steps of the style's making that the library exports; a host does not call them. */
/** @{ */
/// Applies the diversity document's conditions for the module's detail to the style, writes it
/// to "/tmp/merge_style.xml" and replaces *ui_style with that file's text. Returns 0; trouble
/// is reported only. Takes no lock. The merge file is written under a process-wide mutex.
SENSOR_API int mergeStyle(ModuleConfig* moduleConfig, char** ui_style, char* ui_styleDiversity);
/// Applies one directive ("Modify", "AddAfter" with content, "Delete") to the first tab with
/// key tab_key. Returns 0; a directive naming no tab changes nothing. Takes no lock.
SENSOR_API int updateStyleTab(TiXmlDocument* doc_style, const char* action, const char* tab_key,
                              const TiXmlElement* content);
/// Builds the dynamic style from szStyle: every item the ISP lists as dynamic gets the ISP's
/// default and loses the combo items the ISP does not offer; placeholders 10 and 11 are removed
/// while WDR and the beaway setting are shown. Returns 0. Takes no lock.
SENSOR_API int getDnaStyle(int p_channelID, const char* szStyle, std::string& result,
                           bool p_bShowWDRFalg);
/// Sets every item cmd below start to the range's default and removes its combo items the range
/// does not offer. Returns 0, or -1 when a child lacks "index". Takes no lock.
SENSOR_API int doDnaStyle(TiXmlElement* start, int cmd, const ia_dynamic_params_attr_st* range);
/// Fills range with the indexes of the combo items of item cmd below start (at most 64).
/// Returns 0. Takes no lock.
SENSOR_API int doCustomizeStyle(TiXmlElement* start, int cmd, ia_dynamic_params_attr_st* range);
/// Sets found to the last item id below start (unchanged when none). Returns 0. Takes no lock.
SENSOR_API int getNodebyCmdId(TiXmlElement* start, int id, TiXmlElement*& found);
/// Reads the "value" of the last item id below start into value (unchanged when none).
/// Returns 0. Takes no lock.
SENSOR_API int getDnaValbyCmdId(TiXmlElement* start, int id, int& value);
/// Sets the "enable_list" of the highlight (to 128) or backlight (to 112) switch items id below
/// start. Returns 0. Takes no lock.
SENSOR_API int ModifyNodebyCmdId(TiXmlElement* start, int id);
/// Removes node from its parent element. Returns 0, or -1 when root or node is null. Takes no
/// lock.
SENSOR_API int DeleteNode(TiXmlElement* root, TiXmlElement* node);
/// Takes the factory set from the dynamic style of p_szStyle (getDnaStyle): the pair of every
/// element with "id" and "value", in document order, into p_pKeyVal and their number into
/// *p_pnKeyValNum. Writes at most one map's worth of pairs (m_nKeyCmdNum after init); a style
/// with more is cut there with an assertion report. Returns 0. Takes no lock.
SENSOR_API int getFctData(int p_channelID, char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                          bool p_bShowWDRFalg);
/// Appends every element with "id" and "value" below pRootNode, in document order, as pairs at
/// *p_pnKeyValNum and raises it (at most one map's worth of pairs). Returns 0, or -1 when the
/// style held more. Takes no lock.
SENSOR_API int style2KeyVal(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum);
/** @} */

/** \name Stored files (device paths)
 *  The library's file layer, exported; a host does not call it. */
/** @{ */
/// Returns the length of the file in bytes (an assertion report when it cannot be opened).
/// Takes no lock.
SENSOR_API INT64 getFileLen(const char* file_name);
/// Reads exactly length bytes of the file into buffer. Returns length, or -1 when the file
/// cannot be opened or is shorter. Takes no lock.
SENSOR_API int loadFromFile(const char* path, char* buffer, INT64 length);
/// Replaces the file with data (written to path.tmp, flushed, renamed, folder flushed). Returns
/// file_len, or 0 when replacing failed. Reads the path and the data only. Takes no lock.
SENSOR_API int saveToFile(char* path, char* data, INT64 file_len);
/// Reads up to p_nKeyValNum records of a parameter file into p_pKeyVal (a short file fills the
/// first entries and is reported). Returns 0. Takes no lock.
SENSOR_API int keyValFromFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum);
/// Replaces the parameter file with the p_nKeyValSum records (as saveToFile). Returns 0 when
/// the new records are in place on the medium, -1 (reported) when nothing was saved. Reads the
/// path and the records only. Takes no lock.
SENSOR_API int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum);
/// Reads the version file's 4 bytes into version. Returns 0, -1 when the file is missing or
/// shorter than 4 bytes, -2 when it exists but cannot be opened or read. Takes no lock.
SENSOR_API int getVersion(u32* version);
/// Replaces the version file with version. Returns 0, or -1 when writing failed. Takes no lock.
SENSOR_API int setVersion(u32 version);
/** @} */

/** \name Parameter text and correction
 *  Helpers of the text forms, exported. */
/** @{ */
/// Appends the pairs to out as "(key,value)" items; reads the pairs only. Takes no lock.
SENSOR_API void keyval_st2str(std::string& out, KeyVal* p_pKeyval, u32 count);
/// Parses "(k,v)(k,v)..." into at most one map's worth of pairs (m_nKeyCmdNum after init, the
/// largest set a channel holds); pairs beyond it are dropped with a report. Returns the number of
/// pairs dropped. Takes no lock.
SENSOR_API int keyval_str2st(const std::string& text, KeyVal* p_pKeyval, u32* count);
/// Replaces each value of the pairs that the ISP lists as dynamic by the ISP's correction of
/// it. Returns 0; trouble is reported only. Takes no lock.
SENSOR_API int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 count);
/** @} */
