// Documents for the host's user interface and the ranges of four parameters.
#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "style/PrintedStyle.h"
#include "style/StyleModel.h"
#include "text/ParamText.h"

SNS_DIAG_FILE(ISensorController)

namespace {

// The keys whose allowed values the host may ask for.
bool isRangeKey(int key) {
    return sensor::controls::contains(sensor::controls::kRangeQueryKeys, static_cast<u32>(key));
}

// The text of the first entry for the language, else of entry 0; empty when the table is
// empty (nothing fills it) or the entry holds no text.
std::string languageText(const SysConfig& conf, int languageId, char* LanguageConfig::*field) {
    if (conf.nLanguageSum == 0 || conf.pstLanguageConfig == nullptr) return std::string();
    const LanguageConfig* chosen = &conf.pstLanguageConfig[0];
    for (u32 i = 0; i < conf.nLanguageSum; ++i) {
        if (conf.pstLanguageConfig[i].nLanguageId == languageId) {
            chosen = &conf.pstLanguageConfig[i];
            break;
        }
    }
    const char* text = chosen->*field;
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::string ISensorController::getUIStyleFile() {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    std::string strTmp;
    // Before init and after uinit there is no style to build from.
    if (m_stSysConf.szUIStyle == nullptr) return strTmp;
    // The style text does not change between calls: its printed form is kept, so that a call
    // parses and prints only the items the ISP's ranges change.
    const auto printed = sensor::style::printedStyleOf(this, m_stSysConf.szUIStyle);
    const int built = sensor::style::dynamicStyle(m_nCameraID, m_stSysConf.szUIStyle, printed.get(),
                                                  strTmp, m_bShowWDRFalg);
    // Kept as hosts see it: names getDnaStyle, whose work dynamicStyle does.
    SNS_ASSERT(SNS_SUCCESS == built,
               "SNS_SUCCESS == getDnaStyle(m_nCameraID,m_stSysConf.szUIStyle, "
               "strTmp,m_bShowWDRFalg)",
               "");
    SNS_TRACE(info, "%s\n", strTmp.c_str());
    return strTmp;
}

std::string ISensorController::getUILanguageFile(int LanguageId) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    SNS_TRACE(dbg, "LanguageId(%d)\n", LanguageId);
    return languageText(m_stSysConf, LanguageId, &LanguageConfig::szLanguageFile);
}

std::string ISensorController::getUICommonFile(int LanguageId) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    SNS_TRACE(dbg, "LanguageId(%d)\n", LanguageId);
    return languageText(m_stSysConf, LanguageId, &LanguageConfig::szCommonFile);
}

bool ISensorController::getSensorParamRange(int p_nCmd, int& DefaltParam,
                                            std::string& strParamRange) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    dnaCmdList cmdList{};
    const int listed =
        ia_ioctrl_v2(m_nCameraID - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &cmdList);
    SNS_ASSERT(SNS_SUCCESS == listed,
               "SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
               "IA_CMD_OPT_GET, (void*)(&dnaCmdList))",
               "");
    if (listed != SNS_SUCCESS || !isRangeKey(p_nCmd)) return false;

    const u32 cmdCount = sensor::text::listedCount(sns_op, cmdList);
    bool isListed = false;
    for (u32 i = 0; i < cmdCount && !isListed; ++i) {
        isListed = cmdList.cmd_list[i] == static_cast<u32>(p_nCmd);
    }
    if (!isListed) return false;

    ia_dynamic_params_attr_st stDynamicParam{};
    const int ranged =
        doIaCmd(static_cast<u32>(p_nCmd), IA_CMD_OPT_GET_PARAM_RNAGE, &stDynamicParam);
    SNS_ASSERT(SNS_SUCCESS == ranged,
               "SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, "
               "(void*)(&stDynamicParam))",
               "");
    // Only a list of allowed values is reported; a lowest..highest range is not.
    if (stDynamicParam.kind != 0) return true;

    DefaltParam = stDynamicParam.def_value;
    SNS_ASSERT(stDynamicParam.items_cnt <= IA_DNA_ITEM_MAX,
               "stDynamicParam.items_cnt <= IA_DNA_ITEM_MAX", "items_cnt(%u)\n",
               stDynamicParam.items_cnt);
    const u32 itemCount = stDynamicParam.items_cnt <= IA_DNA_ITEM_MAX
                              ? stDynamicParam.items_cnt
                              : static_cast<u32>(IA_DNA_ITEM_MAX);
    for (u32 i = 0; i < itemCount; ++i) {
        if (i > 0) strParamRange += ' ';
        strParamRange += std::to_string(stDynamicParam.item[i]);
    }
    sensor::debug::printLine("cmd=%d DefaltParam=%d strParamRange=%s\n", p_nCmd, DefaltParam,
                             strParamRange.c_str());
    return true;
}
