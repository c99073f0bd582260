// The factory parameter set: every element of the dynamic style with both an id and a value
// gives one pair, in document order.
#include <cstdlib>
#include <string>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "style/StyleModel.h"
#include "style/StyleWalk.h"
#include "technic/QxXmlDocument.h"

SNS_DIAG_FILE(SensorFile)

namespace {

constexpr sensor::debug::Operation kGetFctData{sns_file, "getFctData",
                                               "int getFctData(int, char*, KeyVal*, u32*, bool)"};
constexpr sensor::debug::Operation kStyle2KeyVal{sns_file, "style2KeyVal",
                                                 "int style2KeyVal(TiXmlElement*, KeyVal*, u32*)"};

// style2KeyVal into a buffer of `capacity` pairs: a style with more is cut at the buffer's end.
int appendPairs(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 capacity) {
    const sensor::debug::Operation sns_op = kStyle2KeyVal;  // a copy the walk's visitor captures
    const bool completed = sensor::style::walk(pRootNode, [&](TiXmlElement* element) {
        const char* id = element->Attribute("id");
        const char* value = element->Attribute("value");
        if (id == nullptr || value == nullptr) return sensor::style::Next::descend;
        SNS_ASSERT(*p_pnKeyValNum < capacity, "*p_pnKeyValNum < capacity",
                   "p_pnKeyValNum(%u) capacity(%u), id(%s) and the pairs after it left out\n",
                   *p_pnKeyValNum, capacity, id);
        if (*p_pnKeyValNum >= capacity) return sensor::style::Next::stop;
        p_pKeyVal[*p_pnKeyValNum] = KeyVal{static_cast<u32>(std::atoi(id)), std::atoi(value)};
        ++*p_pnKeyValNum;
        return sensor::style::Next::descend;
    });
    return completed ? 0 : -1;
}

// The pairs of the dynamic style's document, into a buffer of `capacity` pairs.
void collectPairs(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 capacity) {
    const sensor::debug::Operation& sns_op = kGetFctData;
    *p_pnKeyValNum = 0;
    const int collected = appendPairs(pRootNode, p_pKeyVal, p_pnKeyValNum, capacity);
    // Kept as hosts see it: names style2KeyVal, whose work appendPairs does.
    SNS_ASSERT(SNS_SUCCESS == collected,
               "SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)",
               "p_pnKeyValNum(%u)\n", *p_pnKeyValNum);
}

}  // namespace

int getFctData(int p_channelID, char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
               bool p_bShowWDRFalg) {
    SNS_OPERATION_IS(kGetFctData);
    std::string strDnaStyle;
    const int styled = getDnaStyle(p_channelID, p_szStyle, strDnaStyle, p_bShowWDRFalg);
    SNS_ASSERT(SNS_SUCCESS == styled,
               "SNS_SUCCESS == getDnaStyle(p_channelID,p_szStyle, strDnaStyle,p_bShowWDRFalg)", "");

    QxXmlDocument objDnaStyleDoc;
    const bool parsed = objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8);
    SNS_ASSERT(parsed, "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)", "");

    // The caller's buffer is taken to hold one map's worth of pairs.
    collectPairs(objDnaStyleDoc.RootElement(), p_pKeyVal, p_pnKeyValNum,
                 sensor::controls::kRowCount);
    return 0;
}

int sensor::style::factorySet(int p_channelID, QxXmlDocument& merged, char* mergedText,
                              KeyVal* p_pKeyVal, u32 capacity, u32* p_pnKeyValNum,
                              bool p_bShowWDRFalg) {
    // Without a root the merged text does not parse either: the text path makes its reports.
    if (merged.RootElement() == nullptr) {
        return getFctData(p_channelID, mergedText, p_pKeyVal, p_pnKeyValNum, p_bShowWDRFalg);
    }
    applyDynamicStyle(p_channelID, merged, p_bShowWDRFalg);
    collectPairs(merged.RootElement(), p_pKeyVal, p_pnKeyValNum, capacity);
    return 0;
}

int style2KeyVal(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum) {
    SNS_OPERATION_IS(kStyle2KeyVal);
    // The callers' buffers hold one map's worth of pairs.
    return appendPairs(pRootNode, p_pKeyVal, p_pnKeyValNum, sensor::controls::kRowCount);
}
