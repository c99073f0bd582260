// System configuration of a channel (module texts, scheme count, device type, the merged style)
// and the process-wide show-beaway flag.
#include "config/SysConf.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ISensorController.h"
#include "debug/SensorDebug.h"
#include "store/WholeFile.h"
#include "style/StyleModel.h"
#include "technic/MachineInfo.h"

SNS_DIAG_FILE(sensor)

alignas(std::atomic_ref<bool>::required_alignment) bool g_bShoWBeawayFalg = true;

void setshowBeawayFalg(bool show) {
    std::atomic_ref<bool>(g_bShoWBeawayFalg).store(show);
}
bool getshowBeawayFalg() {
    return std::atomic_ref<bool>(g_bShoWBeawayFalg).load();
}

namespace {

constexpr u32 kDefaultSchemeSum = 4;
// Detail values take part in lookups with at most this many characters.
constexpr size_t kDetailValueMax = 9;

// The accepted ids, in the order the report names them.
constexpr u32 kAcceptedDeviceTypes[] = {
    DeviceType::IPCAMERA,
    DeviceType::FACE_DETECT,
    DeviceType::VEHICLE_DETECT,
    DeviceType::AIMULTI_OBJECT_DETECT,
    DeviceType::IPDOME,
    DeviceType::LPR,
    DeviceType::IPP,
    DeviceType::HUMAN_TEMPERATURE,
    DeviceType::THERMAL_DEVICE,
    DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE,
    DeviceType::FISHEYE,
    DeviceType::DOMECORE,
    DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE,
    DeviceType::DOMECORE_THERMAL_DEVICE,
};

constexpr char kDeviceTypeCondition[] =
    "DeviceType::IPCAMERA == p_stSysConf->nDeviceType || "
    "DeviceType::FACE_DETECT == p_stSysConf->nDeviceType || "
    "DeviceType::VEHICLE_DETECT == p_stSysConf->nDeviceType || "
    "DeviceType::AIMULTI_OBJECT_DETECT == p_stSysConf->nDeviceType || "
    "DeviceType::IPDOME == p_stSysConf->nDeviceType || "
    "DeviceType::LPR == p_stSysConf->nDeviceType || "
    "DeviceType::IPP == p_stSysConf->nDeviceType || "
    "DeviceType::HUMAN_TEMPERATURE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::FISHEYE == p_stSysConf->nDeviceType || "
    "DeviceType::DOMECORE == p_stSysConf->nDeviceType || "
    "DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE == p_stSysConf->nDeviceType || "
    "DeviceType::DOMECORE_THERMAL_DEVICE == p_stSysConf->nDeviceType";
static_assert(sizeof(kDeviceTypeCondition) == 809, "the device-type condition has 808 characters");

struct StyleDocuments {
    const char* style;
    const char* diversity;
};
constexpr StyleDocuments kPlainDocuments{
    "/hd1/moduleConfig/sensorConfig/style/Style.xml",
    "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml"};
constexpr StyleDocuments kDomeDocuments{
    "/hd1/moduleConfig/sensorConfig/style/Style_dome.xml",
    "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity_dome.xml"};
constexpr StyleDocuments kThermalDocuments{
    "/hd1/moduleConfig/sensorConfig/style/Style_Thermal.xml",
    "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity_Thermal.xml"};

bool isAcceptedDeviceType(u32 type) {
    for (u32 accepted : kAcceptedDeviceTypes) {
        if (accepted == type) return true;
    }
    return false;
}

// Plain for the visible-light types, dome otherwise (unknown types included); the second
// sensor (channel 2) of the thermal types gets the thermal documents.
const StyleDocuments& chooseStyleDocuments(u32 type, int channel) {
    const bool thermalSecond = type == 13 || type == 14 || type == 17 || type == 19;
    if (channel == 2 && thermalSecond) return kThermalDocuments;
    const bool plain =
        type == 1 || type == 8 || type == 9 || type == 11 || (type >= 13 && type <= 18);
    return plain ? kPlainDocuments : kDomeDocuments;
}

// Copies a text into a fixed field, cut to the field's size; false when it had to be cut.
template <size_t N>
bool copyToField(char (&field)[N], const std::string& text) {
    const size_t length = text.size() < N ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
    return length == text.size();
}

void copyModuleConfig(const sensor::debug::Operation& sns_op, const ModuleConfigure& configure,
                      ModuleConfig& module) {
    module.nModuleId = configure.getModuleId();
    const bool detailFits = copyToField(module.szDetail, configure.getDetail());
    SNS_ASSERT(detailFits, "configure.getDetail().size() < sizeof(moduleConfig.szDetail)",
               "detail length(%zu) cut to %zu\n", configure.getDetail().size(),
               sizeof(module.szDetail) - 1);
    const bool parametersFit = copyToField(module.szParameters, configure.getParameters());
    SNS_ASSERT(parametersFit,
               "configure.getParameters().size() < sizeof(moduleConfig.szParameters)",
               "parameters length(%zu) cut to %zu\n", configure.getParameters().size(),
               sizeof(module.szParameters) - 1);
}

// The value of a detail field "(name=value)": from the first "=" after the first occurrence of
// the name up to the first ")" after it. False when the name, "=" or ")" is missing.
bool findDetailField(const char* detail, const char* name, const char*& value, size_t& length) {
    const char* at = std::strstr(detail, name);
    const char* equals = at != nullptr ? std::strchr(at, '=') : nullptr;
    const char* close = equals != nullptr ? std::strchr(equals, ')') : nullptr;
    if (close == nullptr) return false;
    value = equals + 1;
    length = static_cast<size_t>(close - value);
    return true;
}

// The value of a detail field as it takes part: its first nine characters; a longer value is
// reported as cut. False when the field is missing.
bool detailValue(const sensor::debug::Operation& sns_op, const char* detail, const char* name,
                 const char*& value, size_t& length) {
    if (!findDetailField(detail, name, value, length)) return false;
    SNS_ASSERT(length <= kDetailValueMax, "length <= 9",
               "detail field(%s) length(%zu) cut to %zu\n", name, length, kDetailValueMax);
    if (length > kDetailValueMax) length = kDetailValueMax;
    return true;
}

constexpr sensor::debug::Operation kInitSysConf{
    sns_file, "initSysConf", "int initSysConf(int, const ModuleConfigure&, SysConfig*)"};

}  // namespace

int getDetailFieldTou32(const char* detail, const char* name, u32* value) {
    SNS_OPERATION();
    const char* text = nullptr;
    size_t length = 0;
    if (!detailValue(sns_op, detail, name, text, length)) return -1;
    char digits[kDetailValueMax + 1] = {};
    std::memcpy(digits, text, length);
    *value = static_cast<u32>(std::atoi(digits));
    return 0;
}

int getDetailFieldToStr(const char* detail, const char* name, char* value) {
    SNS_OPERATION();
    const char* text = nullptr;
    size_t length = 0;
    if (!detailValue(sns_op, detail, name, text, length)) return -1;
    std::memcpy(value, text, length);
    return 0;
}

sensor::config::MachineInfoRead sensor::config::readMachineInfo() {
    MachineInfoRead read;
    read.parsed = SystemInfoParser::parseMachineInfo(kMachineInfoFile, read.info);
    read.unreadable = !read.parsed && sensor::store::inputCutShort(kMachineInfoFile, -1);
    return read;
}

int initSysConf(int channel, const ModuleConfigure& configure, SysConfig* p_stSysConf) {
    SNS_OPERATION_IS(kInitSysConf);
    return sensor::config::initSysConf(channel, configure, p_stSysConf,
                                       sensor::config::readMachineInfo(), nullptr, nullptr);
}

int sensor::config::initSysConf(int channel, const ModuleConfigure& configure,
                                SysConfig* p_stSysConf, const MachineInfoRead& machine,
                                QxXmlDocument* merged, bool* unreadable) {
    const sensor::debug::Operation& sns_op = kInitSysConf;
    *p_stSysConf = SysConfig{};
    copyModuleConfig(sns_op, configure, p_stSysConf->moduleConfig);

    u32 nSchemeSum = 0;
    const bool schemesGiven =
        getDetailFieldTou32(p_stSysConf->moduleConfig.szDetail, "max_scheme", &nSchemeSum) == 0;
    p_stSysConf->nSchemeSum = schemesGiven ? nSchemeSum : kDefaultSchemeSum;

    const MachineInfo& machineInfo = machine.info;
    // Kept as hosts see it: names the parse, which readMachineInfo made before.
    SNS_ASSERT(
        machine.parsed,
        "SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/machineinfo.ini\", "
        "machineInfo)",
        "");
    p_stSysConf->nDeviceType = static_cast<u32>(machineInfo.getDeviceType());
    SNS_ASSERT(isAcceptedDeviceType(p_stSysConf->nDeviceType), kDeviceTypeCondition,
               "machineinfo, devicetype(%d) error, must be 1 or 4 or 8 or 9 or 13\n",
               static_cast<int>(p_stSysConf->nDeviceType));

    const StyleDocuments& documents = chooseStyleDocuments(p_stSysConf->nDeviceType, channel);
    const int styleCount = sensor::store::loadWholeFile(documents.style, p_stSysConf->szUIStyle);
    const bool styleRead = styleCount > 0;
    // Kept as hosts see it: names loadFromFile, whose read loadWholeFile does.
    SNS_ASSERT(styleRead,
               "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
               "getFileLen(strStyleFileName.c_str())) > 0",
               "");
    char* ui_styleDiversity = nullptr;
    const int diversityCount = sensor::store::loadWholeFile(documents.diversity, ui_styleDiversity);
    const bool diversityRead = diversityCount > 0;
    // Kept as hosts see it: names loadFromFile, whose read loadWholeFile does.
    SNS_ASSERT(diversityRead,
               "loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
               "getFileLen(strStyleDivFileName.c_str())) > 0",
               "");
    if (unreadable != nullptr) {
        *unreadable = sensor::store::inputCutShort(documents.style, styleCount) ||
                      sensor::store::inputCutShort(documents.diversity, diversityCount);
    }

    const int mergedResult =
        sensor::style::merge(&p_stSysConf->moduleConfig, &p_stSysConf->szUIStyle, ui_styleDiversity,
                             documents.diversity, merged);
    // Kept as hosts see it: names mergeStyle, whose work merge does.
    SNS_ASSERT(SNS_SUCCESS == mergedResult,
               "SNS_SUCCESS == mergeStyle(&p_stSysConf->moduleConfig, &p_stSysConf->szUIStyle, "
               "ui_styleDiversity)",
               "");
    std::free(ui_styleDiversity);
    return 0;
}

void uinitSysConf(SysConfig* p_stSysConf) {
    if (p_stSysConf->pstLanguageConfig != nullptr) {
        for (u32 i = 0; i < p_stSysConf->nLanguageSum; ++i) {
            LanguageConfig& entry = p_stSysConf->pstLanguageConfig[i];
            std::free(entry.szLanguageFile);
            std::free(entry.szCommonFile);
            entry.szLanguageFile = nullptr;
            entry.szCommonFile = nullptr;
        }
    }
    std::free(p_stSysConf->szUIStyle);
    p_stSysConf->szUIStyle = nullptr;
}
