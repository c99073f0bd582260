// The text entry points: parameter texts, id lists, all parameters of the scheme in force and
// the sensor check.
#include <algorithm>

#include "ISensorController.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"
#include "params/Engine.h"
#include "store/ParamFiles.h"
#include "technic/QxXmlDocument.h"
#include "technic/StringHandler.h"
#include "text/ParamText.h"

SNS_DIAG_FILE(ISensorController)

namespace {

// The style value of KEY_MAX_SHUTTER below which the cache is reported corrected instead of
// the stored file.
constexpr int kCorrectBelowMaxShutter = 200;

// The id-list failure line with the operation's file; `line` is the line of the statement
// that prints it.
void printIdListFailure(const sensor::debug::Operation& sns_op, int line, const std::string& ids) {
    sensor::debug::printLine("%s%d getParameters fail p_strIds = %s \n", sns_op.file, line,
                             ids.c_str());
}

void appendPair(std::string& out, int key, int value) {
    KeyVal pair{static_cast<u32>(key), value};
    keyval_st2str(out, &pair, 1);
}

}  // namespace

int ISensorController::setParameters(const std::string& p_Parameters, bool p_bCache) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                      __LINE__);
    if (lock.refused()) return -1;
    SNS_TRACE(dbg, "p_Parameters1111111111(%s)\n", p_Parameters.c_str());
    if (!sensor::params::hasArrays(*this)) {
        SNS_TRACE(warn, "not initialised, parameters refused\n");
        return -1;
    }
    u32 count = 0;
    sensor::text::str2st(sns_op, p_Parameters, m_pstKeyValTmp, &count, m_nKeyValSum);
    return sensor::params::applyParameters(*this, m_pstKeyValTmp, count, p_bCache);
}

int ISensorController::setParameter(int key, int value, bool p_bCache) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                      __LINE__);
    if (lock.refused()) return -1;
    SNS_TRACE(dbg, "p_Parameters22222222222(%d, %d)\n", key, value);
    if (!sensor::params::hasArrays(*this)) {
        SNS_TRACE(warn, "not initialised, parameter refused\n");
        return -1;
    }
    KeyVal pair{static_cast<u32>(key), value};
    return sensor::params::applyParameters(*this, &pair, 1, p_bCache);
}

bool ISensorController::parseSensorParameter(const std::string& p_strIds,
                                             std::vector<std::string>& items) {
    if (p_strIds.empty() || p_strIds.front() != '(') return false;
    const size_t close = p_strIds.find(')');
    if (close == std::string::npos || close != p_strIds.size() - 1 || close < 2) return false;
    StringHandler::split(p_strIds.substr(1, close - 1), items, ",");
    return !items.empty();
}

bool ISensorController::getParameters(const std::string& p_strIds, std::string& out) {
    SNS_OPERATION();
    std::vector<std::string> items;
    if (!parseSensorParameter(p_strIds, items)) {
        printIdListFailure(sns_op, __LINE__, p_strIds);
        return false;
    }
    out.clear();
    int value = 0;
    for (const std::string& item : items) {
        const int key = sensor::text::toInt(item);
        if (getParameter(key, value)) appendPair(out, key, value);
    }
    sensor::debug::printLine("@@ out_Parameters = %s @@\n", out.c_str());
    return true;
}

bool ISensorController::getAllParameters(std::string& out) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::read, sns_file, __func__,
                                      __LINE__);
    // Before init, after uinit, or with no scheme in force there is no set to report.
    if (m_ppUserKeyVal == nullptr || m_pstKeyValTmp == nullptr) return false;
    if (m_nCurScheme < 0 || static_cast<u32>(m_nCurScheme) > m_stSysConf.nSchemeSum) {
        return true;
    }

    // The channel's own merged style: the file of that name holds the merge of whichever
    // channel initialised last.
    QxXmlDocument objStyleXmlDoc;
    const bool loaded = objStyleXmlDoc.LoadMem(m_stSysConf.szUIStyle, TIXML_ENCODING_UTF8);
    SNS_ASSERT(loaded, "objStyleXmlDoc.LoadMem(m_stSysConf.szUIStyle, TIXML_ENCODING_UTF8)", "");

    // Without an entry the lookup succeeds and leaves the preset.
    int maxShutter = kCorrectBelowMaxShutter;
    const bool found = getDnaValbyCmdId(objStyleXmlDoc.FirstChildElement(), KEY_MAX_SHUTTER,
                                        maxShutter) == SNS_SUCCESS;

    if (!found || maxShutter < kCorrectBelowMaxShutter) {
        KeyVal* set = m_ppUserKeyVal[m_nCurScheme];
        const int corrected = keyval_correct(m_nCameraID - 1, set, m_nKeyValSum);
        SNS_ASSERT(SNS_SUCCESS == corrected,
                   "SNS_SUCCESS == keyval_correct(m_nCameraID - 1, m_ppUserKeyVal[m_nCurScheme], "
                   "m_nKeyValSum)",
                   "m_nCurScheme(%d) m_nKeyValSum(%d)\n", m_nCurScheme,
                   static_cast<int>(m_nKeyValSum));
        keyval_st2str(out, set, m_nKeyValSum);
        SNS_TRACE(dbg, "current scheme: %d\n%s\n", m_nCurScheme, out.c_str());
    } else if (static_cast<u32>(m_nCurScheme) < m_stSysConf.nSchemeSum) {
        std::string szTmp = getParamFileName(m_nCameraID, m_nCurScheme);
        // Keys the file lacks read as the factory set, as at the next start.
        std::copy_n(m_pFctKeyVal, m_nKeyValSum, m_pstKeyValTmp);
        const int read = loadStoredSet(szTmp.c_str(), m_pstKeyValTmp, m_nKeyValSum);
        // Kept as hosts see it: names keyValFromFile; loadStoredSet reads the file now.
        SNS_ASSERT(SNS_SUCCESS == read,
                   "SNS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)",
                   "szTmp(%s), m_nKeyValSum(%d)\n", szTmp.c_str(), static_cast<int>(m_nKeyValSum));
        keyval_st2str(out, m_pstKeyValTmp, m_nKeyValSum);
    }
    return true;
}

int ISensorController::SensorCheck(std::string& io) {
    SNS_OPERATION();
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                      __LINE__);
    if (lock.refused()) return -1;
    std::vector<std::string> items;
    // Fewer than three numbers cannot make the check's record.
    if (!parseSensorParameter(io, items) || items.size() < 3) {
        printIdListFailure(sns_op, __LINE__, io);
        return 0;
    }
    s32 record[4] = {sensor::text::toInt(items[0]), sensor::text::toInt(items[1]),
                     sensor::text::toInt(items[2]), 0};
    const bool read = record[1] == 2;
    const int result = ia_ioctrl_v2(m_nCameraID - 1, IA_CMD_UI_SENSOR_CHECK,
                                    read ? IA_CMD_OPT_GET : IA_CMD_OPT_SET, record);
    if (read) io = std::to_string(record[3]);
    return result;
}
