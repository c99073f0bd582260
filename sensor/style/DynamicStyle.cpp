// The dynamic style: the merged style with every item the ISP reports set to the ISP's default
// and offering only the values the ISP allows, plus the small searches on style items.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "style/ItemIndex.h"
#include "style/StyleModel.h"
#include "style/StyleWalk.h"
#include "technic/QxXmlDocument.h"

SNS_DIAG_FILE(SensorFile)

namespace {

// A style value that keeps the ISP's default, and the offset of a style value that offers the
// style's own value list (item 49 only) with the default value - 200.
constexpr int kKeepIspDefault = 100;
constexpr int kCustomListBase = 200;

// The number of range items that may be read; a count beyond the record is cut.
u32 usableItems(const ia_dynamic_params_attr_st& range) {
    return std::min<u32>(range.items_cnt, IA_DNA_ITEM_MAX);
}

bool rangeOffers(const ia_dynamic_params_attr_st& range, int value) {
    for (u32 j = 0; j < usableItems(range); ++j) {
        if (range.item[j] == value) return true;
    }
    return false;
}

constexpr sensor_debug::Operation kDoDnaStyle{
    sns_file, "doDnaStyle", "int doDnaStyle(TiXmlElement*, int, const ia_dynamic_params_attr_st*)"};
constexpr sensor_debug::Operation kDoCustomizeStyle{
    sns_file, "doCustomizeStyle",
    "int doCustomizeStyle(TiXmlElement*, int, ia_dynamic_params_attr_st*)"};

// getDnaValbyCmdId's work on one item: its value, when it has one.
void readItemValue(const TiXmlElement* item, int& value) {
    if (const char* text = item->Attribute("value")) value = std::atoi(text);
}

// doCustomizeStyle's work on one item: the range lists the item's indexed combo items.
void rangeFromItem(const sensor_debug::Operation& sns_op, const TiXmlElement* item, int cmd,
                   ia_dynamic_params_attr_st& range) {
    u32 count = 0;
    for (const TiXmlElement* combo = item->FirstChildElement(); combo != nullptr;
         combo = combo->NextSiblingElement()) {
        const char* index = combo->Attribute("index");
        if (index == nullptr) continue;
        SNS_ASSERT(count < IA_DNA_ITEM_MAX, "count < IA_DNA_ITEM_MAX",
                   "cmd(%d) has more than %d indexed items, the rest is left out\n", cmd,
                   IA_DNA_ITEM_MAX);
        if (count == IA_DNA_ITEM_MAX) break;
        range.item[count++] = std::atoi(index);
    }
    range.items_cnt = count;
    range.min_value = range.item[0];
    range.max_value = count > 0 ? range.item[count - 1] : 0;
}

// doDnaStyle's work on one item: the ISP's default as its value, and only the combo items the
// range offers; -1 when a combo item has no index. `leaving` is told of each combo item before
// it is removed.
template <typename Leaving>
int applyRangeToItem(const sensor_debug::Operation& sns_op, TiXmlElement* item, int cmd,
                     const ia_dynamic_params_attr_st& range, Leaving&& leaving) {
    SNS_TRACE(dbg, "_________________cmd(%d) default(%d)__________________\n", cmd,
              range.def_value);
    item->SetAttribute("value", range.def_value);
    TiXmlElement* next = nullptr;
    for (TiXmlElement* combo = item->FirstChildElement(); combo != nullptr; combo = next) {
        next = combo->NextSiblingElement();
        const char* index = combo->Attribute("index");
        if (index == nullptr) return -1;
        if (!rangeOffers(range, std::atoi(index))) {
            SNS_TRACE(dbg, "_________________delete comboitem(%s)__________________\n", index);
            leaving(combo);
            item->RemoveChild(combo);
        }
    }
    return 0;
}

// The style's own value of a STYLE_DEFAULT key (1537, 49, 50) may override the ISP's default: a
// value the ISP lists becomes the default; 200 + n on a STYLE_OWN_LIST key (49) offers the
// style's combo items with default n.
void applyStyleDefault(const style_items::ItemIndex& items, int index, u32 cmd,
                       ia_dynamic_params_attr_st& range) {
    int nVal = 0;
    for (const TiXmlElement* item : items.items(static_cast<int>(cmd))) readItemValue(item, nVal);
    if (nVal != kKeepIspDefault) {
        sensor_debug::printLine("dnaCmdList.cmd_list[%d] = dnaParamList.items_cnt(%d)\n", index,
                                static_cast<int>(range.items_cnt));
        for (u32 j = 0; j < usableItems(range); ++j) {
            sensor_debug::printLine(" dnaParamList.item[%d] = %d nVal = %d \n", static_cast<int>(j),
                                    range.item[j], nVal);
            if (range.item[j] == nVal) {
                range.def_value = nVal;
                break;
            }
        }
    }
    if (nVal >= kCustomListBase && sensor_keys::contains(sensor_keys::kStyleOwnListKeys, cmd)) {
        for (const TiXmlElement* item : items.items(static_cast<int>(cmd))) {
            rangeFromItem(kDoCustomizeStyle, item, static_cast<int>(cmd), range);
        }
        range.def_value = nVal - kCustomListBase;
    }
}

// doDnaStyle on the indexed items of cmd.
int applyRange(style_items::ItemIndex& items, int cmd, const ia_dynamic_params_attr_st& range) {
    const std::vector<TiXmlElement*>& matches = items.items(cmd);
    for (size_t i = 0; i < matches.size(); ++i) {
        const int applied =
            applyRangeToItem(kDoDnaStyle, matches[i], cmd, range,
                             [&](TiXmlElement* combo) { items.dropSubtree(combo); });
        if (applied != 0) return -1;
    }
    return 0;
}

// Removes the (last) item with the id, when there is one.
void deleteItem(style_items::ItemIndex& items, TiXmlElement* root, int id) {
    const std::vector<TiXmlElement*>& matches = items.items(id);
    if (matches.empty()) return;
    TiXmlElement* found = matches.back();
    const TiXmlNode* parent = found->Parent();
    if (parent != nullptr && parent->ToElement() != nullptr) items.dropSubtree(found);
    DeleteNode(root, found);
}

// The ids the dynamic style looks for: the listed commands and the placeholders.
std::vector<int> wantedIds(const dnaCmdList& list, u32 count) {
    std::vector<int> ids = {static_cast<int>(KEY_EMPTY1), static_cast<int>(KEY_EMPTY2)};
    for (u32 i = 0; i < count; ++i) ids.push_back(static_cast<int>(list.cmd_list[i]));
    return ids;
}

constexpr sensor_debug::Operation kGetDnaStyle{
    sns_file, "getDnaStyle", "int getDnaStyle(int, const char*, std::string&, bool)"};

// Step 1: the ISP's list of dynamic commands; empty when the query fails.
dnaCmdList dynamicCommands(int p_channelID) {
    const sensor_debug::Operation& sns_op = kGetDnaStyle;
    dnaCmdList list{};
    const int listed = ia_ioctrl_v2(p_channelID - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                    static_cast<void*>(&list));
    SNS_ASSERT(SNS_SUCCESS == listed,
               "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
               "IA_CMD_OPT_GET, (void*)(&dnaCmdList))",
               "");
    if (listed != SNS_SUCCESS) list = dnaCmdList{};
    return list;
}

// The steps after the parse: every listed command's range applied to its items, then the show
// flags.
void applyRanges(int p_channelID, const dnaCmdList& list, TiXmlElement* root, bool p_bShowWDRFalg) {
    const sensor_debug::Operation& sns_op = kGetDnaStyle;
    SNS_TRACE(dbg, "dnaCmdList.cmd_cnt(%d)\n", static_cast<int>(list.cmd_cnt));
    SNS_ASSERT(list.cmd_cnt <= IA_DNA_CMD_MAX, "dnaCmdList.cmd_cnt <= IA_DNA_CMD_MAX",
               "dnaCmdList.cmd_cnt(%u) cut to %d\n", list.cmd_cnt, IA_DNA_CMD_MAX);
    const u32 count = std::min<u32>(list.cmd_cnt, IA_DNA_CMD_MAX);
    // One walk finds every item the steps below change; each step then works on its items.
    style_items::ItemIndex items(root, wantedIds(list, count));
    for (u32 i = 0; i < count; ++i) {
        const u32 cmd = list.cmd_list[i];
        SNS_TRACE(dbg, "dnaCmdList.cmd_list[%d] = cmd(%d)\n", static_cast<int>(i),
                  static_cast<int>(cmd));
        ia_dynamic_params_attr_st dnaParamList{};
        const int ranged =
            ia_ioctrl_v2(p_channelID - 1, static_cast<ia_cmd_e>(cmd), IA_CMD_OPT_GET_PARAM_RNAGE,
                         static_cast<void*>(&dnaParamList));
        SNS_ASSERT(SNS_SUCCESS == ranged,
                   "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, (ia_cmd_e)dnaCmdList.cmd_list[i], "
                   "IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList))",
                   "");
        // The record is not usable after a failed query: the command is left out.
        if (ranged != SNS_SUCCESS) continue;
        SNS_ASSERT(dnaParamList.items_cnt <= IA_DNA_ITEM_MAX,
                   "dnaParamList.items_cnt <= IA_DNA_ITEM_MAX", "cmd(%d) items_cnt(%u) cut to %d\n",
                   static_cast<int>(cmd), dnaParamList.items_cnt, IA_DNA_ITEM_MAX);
        dnaParamList.items_cnt = usableItems(dnaParamList);

        if (sensor_keys::contains(sensor_keys::kStyleDefaultKeys, cmd)) {
            applyStyleDefault(items, static_cast<int>(i), cmd, dnaParamList);
        }
        const int applied = applyRange(items, static_cast<int>(cmd), dnaParamList);
        SNS_ASSERT(SNS_SUCCESS == applied,
                   "SNS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), "
                   "dnaCmdList.cmd_list[i], &dnaParamList)",
                   "");
    }

    if (p_bShowWDRFalg) deleteItem(items, root, KEY_EMPTY1);
    if (getshowBeawayFalg()) deleteItem(items, root, KEY_EMPTY2);
}

}  // namespace

int getDnaStyle(int p_channelID, const char* szStyle, std::string& result, bool p_bShowWDRFalg) {
    SNS_OPERATION_IS(kGetDnaStyle);
    const dnaCmdList list = dynamicCommands(p_channelID);
    QxXmlDocument objStyleXmlDoc;
    const bool parsed = objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8);
    SNS_ASSERT(parsed, "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)", "");
    applyRanges(p_channelID, list, objStyleXmlDoc.RootElement(), p_bShowWDRFalg);
    objStyleXmlDoc.getXmlString(result);
    return 0;
}

void sensor_style::applyDynamicStyle(int p_channelID, TiXmlDocument& doc, bool p_bShowWDRFalg) {
    applyRanges(p_channelID, dynamicCommands(p_channelID), doc.RootElement(), p_bShowWDRFalg);
}

int doDnaStyle(TiXmlElement* start, int cmd, const ia_dynamic_params_attr_st* range) {
    SNS_OPERATION_IS(kDoDnaStyle);
    return style_walk::forEachItem(start, cmd, [&](TiXmlElement* item) {
        return applyRangeToItem(kDoDnaStyle, item, cmd, *range, [](TiXmlElement*) {});
    });
}

int doCustomizeStyle(TiXmlElement* start, int cmd, ia_dynamic_params_attr_st* range) {
    SNS_OPERATION_IS(kDoCustomizeStyle);
    return style_walk::forEachItem(start, cmd, [&](TiXmlElement* item) {
        rangeFromItem(kDoCustomizeStyle, item, cmd, *range);
        return 0;
    });
}

int getNodebyCmdId(TiXmlElement* start, int id, TiXmlElement*& found) {
    return style_walk::forEachItem(start, id, [&](TiXmlElement* item) {
        found = item;
        return 0;
    });
}

int getDnaValbyCmdId(TiXmlElement* start, int id, int& value) {
    return style_walk::forEachItem(start, id, [&](TiXmlElement* item) {
        readItemValue(item, value);
        return 0;
    });
}

int ModifyNodebyCmdId(TiXmlElement* start, int id) {
    return style_walk::forEachItem(start, id, [&](TiXmlElement* item) {
        // The highlight and backlight switches name each other as the list they disable.
        if (id == KEY_HLC_SWITCH) item->SetAttribute("enable_list", "128");
        if (id == KEY_BLC_SWITCH) item->SetAttribute("enable_list", "112");
        return 0;
    });
}

int DeleteNode(TiXmlElement* root, TiXmlElement* node) {
    if (root == nullptr || node == nullptr) return -1;
    TiXmlNode* parent = node->Parent();
    if (parent != nullptr && parent->ToElement() != nullptr) parent->RemoveChild(node);
    return 0;
}
