// The dynamic style: the merged style with every item the ISP reports set to the ISP's default
// and offering only the values the ISP allows, plus the small searches on style items.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "style/ItemIndex.h"
#include "style/PrintedStyle.h"
#include "style/StyleModel.h"
#include "style/StyleWalk.h"
#include "technic/QxXmlDocument.h"
#include "util/Find.h"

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

constexpr sensor::debug::Operation kDoDnaStyle{
    sns_file, "doDnaStyle", "int doDnaStyle(TiXmlElement*, int, const ia_dynamic_params_attr_st*)"};
constexpr sensor::debug::Operation kDoCustomizeStyle{
    sns_file, "doCustomizeStyle",
    "int doCustomizeStyle(TiXmlElement*, int, ia_dynamic_params_attr_st*)"};

// getDnaValbyCmdId's work on one item: its value, when it has one.
void readItemValue(const TiXmlElement* item, int& value) {
    if (const char* text = item->Attribute("value")) value = std::atoi(text);
}

// doCustomizeStyle's work on one item: the range lists the item's indexed combo items.
void rangeFromItem(const sensor::debug::Operation& sns_op, const TiXmlElement* item, int cmd,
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
int applyRangeToItem(const sensor::debug::Operation& sns_op, TiXmlElement* item, int cmd,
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
void applyStyleDefault(const sensor::style::ItemIndex& items, int index, u32 cmd,
                       ia_dynamic_params_attr_st& range) {
    int nVal = 0;
    for (const TiXmlElement* item : items.items(static_cast<int>(cmd))) readItemValue(item, nVal);
    if (nVal != kKeepIspDefault) {
        sensor::debug::printLine("dnaCmdList.cmd_list[%d] = dnaParamList.items_cnt(%d)\n", index,
                                 static_cast<int>(range.items_cnt));
        for (u32 j = 0; j < usableItems(range); ++j) {
            sensor::debug::printLine(" dnaParamList.item[%d] = %d nVal = %d \n",
                                     static_cast<int>(j), range.item[j], nVal);
            if (range.item[j] == nVal) {
                range.def_value = nVal;
                break;
            }
        }
    }
    if (nVal >= kCustomListBase &&
        sensor::controls::contains(sensor::controls::kStyleOwnListKeys, cmd)) {
        for (const TiXmlElement* item : items.items(static_cast<int>(cmd))) {
            rangeFromItem(kDoCustomizeStyle, item, static_cast<int>(cmd), range);
        }
        range.def_value = nVal - kCustomListBase;
    }
}

// doDnaStyle on the indexed items of cmd.
int applyRange(sensor::style::ItemIndex& items, int cmd, const ia_dynamic_params_attr_st& range) {
    const std::vector<TiXmlElement*>& matches = items.items(cmd);
    for (size_t i = 0; i < matches.size(); ++i) {
        const int applied =
            applyRangeToItem(kDoDnaStyle, matches[i], cmd, range,
                             [&](TiXmlElement* combo) { items.dropSubtree(combo); });
        if (applied != 0) return -1;
    }
    return 0;
}

// Hands the (last) item with the id, when there is one, to `remove`.
template <typename Remove>
void deleteItem(const sensor::style::ItemIndex& items, int id, Remove&& remove) {
    const std::vector<TiXmlElement*>& matches = items.items(id);
    if (!matches.empty()) remove(matches.back());
}

u32 commandCount(const dnaCmdList& list) {
    return std::min<u32>(list.cmd_cnt, IA_DNA_CMD_MAX);
}

// The ids the dynamic style looks for: the listed commands and the placeholders.
std::vector<int> wantedIds(const dnaCmdList& list) {
    std::vector<int> ids = {static_cast<int>(KEY_EMPTY1), static_cast<int>(KEY_EMPTY2)};
    for (u32 i = 0; i < commandCount(list); ++i) ids.push_back(static_cast<int>(list.cmd_list[i]));
    return ids;
}

constexpr sensor::debug::Operation kGetDnaStyle{
    sns_file, "getDnaStyle", "int getDnaStyle(int, const char*, std::string&, bool)"};

// Step 1: the ISP's list of dynamic commands; empty when the query fails.
dnaCmdList dynamicCommands(int p_channelID) {
    const sensor::debug::Operation& sns_op = kGetDnaStyle;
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

// What the steps are told besides the ISP's answers: which placeholders are to go.
struct ShowFlags {
    bool wdr;
    bool beaway;
};

// The steps after the parse: every listed command's range applied to its items, then the show
// flags; `remove` takes a placeholder item that goes.
template <typename Remove>
void applyRanges(int p_channelID, const dnaCmdList& list, sensor::style::ItemIndex& items,
                 ShowFlags show, Remove&& remove) {
    const sensor::debug::Operation& sns_op = kGetDnaStyle;
    SNS_TRACE(dbg, "dnaCmdList.cmd_cnt(%d)\n", static_cast<int>(list.cmd_cnt));
    SNS_ASSERT(list.cmd_cnt <= IA_DNA_CMD_MAX, "dnaCmdList.cmd_cnt <= IA_DNA_CMD_MAX",
               "dnaCmdList.cmd_cnt(%u) cut to %d\n", list.cmd_cnt, IA_DNA_CMD_MAX);
    const u32 count = commandCount(list);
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

        if (sensor::controls::contains(sensor::controls::kStyleDefaultKeys, cmd)) {
            applyStyleDefault(items, static_cast<int>(i), cmd, dnaParamList);
        }
        const int applied = applyRange(items, static_cast<int>(cmd), dnaParamList);
        // Kept as hosts see it: names doDnaStyle, whose work applyRange does.
        SNS_ASSERT(SNS_SUCCESS == applied,
                   "SNS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), "
                   "dnaCmdList.cmd_list[i], &dnaParamList)",
                   "");
    }

    if (show.wdr) deleteItem(items, KEY_EMPTY1, remove);
    if (show.beaway) deleteItem(items, KEY_EMPTY2, remove);
}

// The steps on a whole parsed document: one walk finds every item they change.
void applyToDocument(int p_channelID, const dnaCmdList& list, TiXmlElement* root, ShowFlags show) {
    sensor::style::ItemIndex items(root, wantedIds(list));
    applyRanges(p_channelID, list, items, show, [&](TiXmlElement* found) {
        const TiXmlNode* parent = found->Parent();
        if (parent != nullptr && parent->ToElement() != nullptr) items.dropSubtree(found);
        DeleteNode(root, found);
    });
}

// The steps on a printed style: only the items of the wanted ids are parsed, each on its own
// inside as many elements as enclose it in the document (so that it prints as it does there),
// changed and printed again; the rest of the text stays as it is. This gives the print of the
// whole document changed when no item lies inside another and no removal changes how its parent
// prints (the parent keeps a child and holds elements only). False, before any step, when that
// does not hold.
class PrintedItems {
  public:
    PrintedItems(const sensor::style::PrintedStyle& printed, const std::vector<int>& ids,
                 ShowFlags show)
        : m_printed(printed) {
        for (const sensor::style::Place& place : printed.places()) {
            if (!place.insideSameId &&
                sensor::util::findFirst(ids.begin(), ids.end(), place.id) != ids.end()) {
                m_places.push_back(&place);
            }
        }
        m_usable = apart() && removable(show) && parsed(ids);
    }

    bool usable() const { return m_usable; }
    sensor::style::ItemIndex& items() { return m_items; }

    // The placeholder item leaves the text (as DeleteNode, only from an element).
    void remove(TiXmlElement* found) {
        const size_t k = static_cast<size_t>(
            sensor::util::findFirst(m_elements.begin(), m_elements.end(), found) -
            m_elements.begin());
        if (k == m_elements.size() || !m_places[k]->parentIsElement) return;
        m_items.dropSubtree(found);
        m_removed[k] = 1;
    }

    // The text with every item printed again.
    std::string text() const {
        const std::string& text = m_printed.text();
        std::string result;
        result.reserve(text.size());
        size_t at = 0;
        for (size_t k = 0; k < m_places.size(); ++k) {
            result.append(text, at, m_places[k]->begin - at);
            if (!m_removed[k]) result += printedItem(k);
            at = m_places[k]->end;
        }
        result.append(text, at, std::string::npos);
        return result;
    }

  private:
    bool apart() const {
        for (size_t k = 1; k < m_places.size(); ++k) {
            if (m_places[k]->begin < m_places[k - 1]->end) return false;
        }
        return true;
    }

    const sensor::style::Place* lastOf(int id) const {
        const sensor::style::Place* last = nullptr;
        for (const sensor::style::Place* place : m_places) {
            if (place->id == id) last = place;
        }
        return last;
    }

    bool removable(ShowFlags show) const {
        std::vector<const sensor::style::Place*> leaving;
        if (show.wdr) leaving.push_back(lastOf(KEY_EMPTY1));
        if (show.beaway) leaving.push_back(lastOf(KEY_EMPTY2));
        for (const sensor::style::Place* place : leaving) {
            if (place == nullptr || !place->parentIsElement) continue;
            const auto siblings = std::count_if(
                leaving.begin(), leaving.end(), [&](const sensor::style::Place* other) {
                    return other != nullptr && other->parentIsElement &&
                           other->parent == place->parent;
                });
            if (!place->parentHoldsElementsOnly ||
                place->parentChildren <= static_cast<unsigned>(siblings)) {
                return false;
            }
        }
        return true;
    }

    bool parsed(const std::vector<int>& ids) {
        std::map<int, std::vector<TiXmlElement*>> lists;
        for (int id : ids) lists[id];
        for (const sensor::style::Place* place : m_places) {
            std::string text;
            for (unsigned d = 0; d < place->depth; ++d) text += "<d>";
            text.append(m_printed.text(), place->begin, place->end - place->begin);
            for (unsigned d = 0; d < place->depth; ++d) text += "</d>";
            auto& document = m_documents.emplace_back(std::make_unique<QxXmlDocument>());
            if (!document->LoadMem(text.c_str(), TIXML_ENCODING_UTF8)) return false;
            TiXmlElement* item = document->RootElement();
            for (unsigned d = 0; d < place->depth && item != nullptr; ++d) {
                item = item->FirstChildElement();
            }
            if (item == nullptr) return false;
            m_elements.push_back(item);
            lists[place->id].push_back(item);
        }
        m_removed.assign(m_places.size(), 0);
        m_items = sensor::style::ItemIndex(std::move(lists));
        return true;
    }

    std::string printedItem(size_t k) const {
        sensor::style::Printed where{0, 0, 0, 0};
        const std::string printed = sensor::style::printNoting(
            *m_documents[k], [&](const TiXmlElement& element, const sensor::style::Printed& at) {
                if (&element == m_elements[k]) where = at;
            });
        return printed.substr(where.begin, where.end - where.begin);
    }

    const sensor::style::PrintedStyle& m_printed;
    std::vector<const sensor::style::Place*> m_places;  // the items, in document order
    std::vector<std::unique_ptr<QxXmlDocument>> m_documents;
    std::vector<TiXmlElement*> m_elements;
    std::vector<char> m_removed;  // per item: 1 once removed (bytes: no bit-vector code)
    sensor::style::ItemIndex m_items;
    bool m_usable = false;
};

}  // namespace

int getDnaStyle(int p_channelID, const char* szStyle, std::string& result, bool p_bShowWDRFalg) {
    SNS_OPERATION_IS(kGetDnaStyle);
    return sensor::style::dynamicStyle(p_channelID, szStyle, nullptr, result, p_bShowWDRFalg);
}

int sensor::style::dynamicStyle(int p_channelID, const char* szStyle,
                                const sensor::style::PrintedStyle* printed, std::string& result,
                                bool p_bShowWDRFalg) {
    const sensor::debug::Operation& sns_op = kGetDnaStyle;
    const dnaCmdList list = dynamicCommands(p_channelID);
    const ShowFlags show{p_bShowWDRFalg, getshowBeawayFalg()};
    if (printed != nullptr && printed->usable()) {
        PrintedItems items(*printed, wantedIds(list), show);
        if (items.usable()) {
            applyRanges(p_channelID, list, items.items(), show,
                        [&](TiXmlElement* found) { items.remove(found); });
            result = items.text();
            return 0;
        }
    }
    QxXmlDocument objStyleXmlDoc;
    const bool parsed = objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8);
    SNS_ASSERT(parsed, "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)", "");
    applyToDocument(p_channelID, list, objStyleXmlDoc.RootElement(), show);
    objStyleXmlDoc.getXmlString(result);
    return 0;
}

void sensor::style::applyDynamicStyle(int p_channelID, TiXmlDocument& doc, bool p_bShowWDRFalg) {
    applyToDocument(p_channelID, dynamicCommands(p_channelID), doc.RootElement(),
                    ShowFlags{p_bShowWDRFalg, getshowBeawayFalg()});
}

int doDnaStyle(TiXmlElement* start, int cmd, const ia_dynamic_params_attr_st* range) {
    SNS_OPERATION_IS(kDoDnaStyle);
    return sensor::style::forEachItem(start, cmd, [&](TiXmlElement* item) {
        return applyRangeToItem(kDoDnaStyle, item, cmd, *range, [](TiXmlElement*) {});
    });
}

int doCustomizeStyle(TiXmlElement* start, int cmd, ia_dynamic_params_attr_st* range) {
    SNS_OPERATION_IS(kDoCustomizeStyle);
    return sensor::style::forEachItem(start, cmd, [&](TiXmlElement* item) {
        rangeFromItem(kDoCustomizeStyle, item, cmd, *range);
        return 0;
    });
}

int getNodebyCmdId(TiXmlElement* start, int id, TiXmlElement*& found) {
    return sensor::style::forEachItem(start, id, [&](TiXmlElement* item) {
        found = item;
        return 0;
    });
}

int getDnaValbyCmdId(TiXmlElement* start, int id, int& value) {
    return sensor::style::forEachItem(start, id, [&](TiXmlElement* item) {
        readItemValue(item, value);
        return 0;
    });
}

int ModifyNodebyCmdId(TiXmlElement* start, int id) {
    return sensor::style::forEachItem(start, id, [&](TiXmlElement* item) {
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
