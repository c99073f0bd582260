// The dynamic style: a style text completed with the ISP's ranges. The ISP lists the items 49,
// 50, 1537 and 34 as dynamic, with the first input bytes as their defaults. The result must be
// the one the exported item functions give when each step searches the document anew; and on
// the printer's own text of the input, the kept print's result must be the whole document's.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "ISensorController.h"
#include "style/PrintedStyle.h"
#include "style/StyleModel.h"
#include "technic/QxXmlDocument.h"

namespace {

const u32 kCommands[] = {49, 50, 1537, 34};

// The dynamic style step by step through the exported item functions.
std::string stepByStep(const std::string& style, bool showWdr) {
    QxXmlDocument document;
    document.LoadMem(style.c_str(), TIXML_ENCODING_UTF8);
    TiXmlElement* root = document.RootElement();
    for (u32 cmd : kCommands) {
        ia_dynamic_params_attr_st range{};
        ia_ioctrl_v2(0, static_cast<ia_cmd_e>(cmd), IA_CMD_OPT_GET_PARAM_RNAGE, &range);
        if (cmd != 34) {
            int value = 0;
            getDnaValbyCmdId(root, static_cast<int>(cmd), value);
            if (value != 100) {
                for (u32 j = 0; j < range.items_cnt; ++j) {
                    if (range.item[j] == value) {
                        range.def_value = value;
                        break;
                    }
                }
            }
            if (value >= 200 && cmd == 49) {
                doCustomizeStyle(root, 49, &range);
                range.def_value = value - 200;
            }
        }
        doDnaStyle(root, static_cast<int>(cmd), &range);
    }
    for (const auto& [shown, id] : {std::pair{showWdr, 10}, std::pair{getshowBeawayFalg(), 11}}) {
        TiXmlElement* found = nullptr;
        getNodebyCmdId(root, id, found);
        if (shown) DeleteNode(root, found);
    }
    std::string text;
    document.getXmlString(text);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareDevice(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform_sim::resetIsp();
    for (size_t i = 0; i < 4; ++i) {
        ia_dynamic_params_attr_st range = {};
        range.kind = i % 2;
        range.def_value = size > i ? data[i] : 0;
        range.min_value = 0;
        range.max_value = 255;
        range.items_cnt = 4;
        for (int j = 0; j < 4; ++j) range.item[j] = j * 5;
        platform_sim::setIspRange(0, kCommands[i], range);
    }
    const std::string style(reinterpret_cast<const char*>(data), size);
    const bool showWdr = (size % 2) == 0;
    setshowBeawayFalg((size % 4) < 2);
    std::string result;
    getDnaStyle(1, style.c_str(), result, showWdr);
    if (result != stepByStep(style, showWdr)) abort();

    std::string printedText;
    {
        QxXmlDocument document;
        document.LoadMem(style.c_str(), TIXML_ENCODING_UTF8);
        document.getXmlString(printedText);
    }
    const sensor::style::PrintedStyle printed(printedText.c_str());
    std::string whole;
    std::string kept;
    getDnaStyle(1, printedText.c_str(), whole, showWdr);
    sensor::style::dynamicStyle(1, printedText.c_str(), &printed, kept, showWdr);
    if (kept != whole) abort();
    KeyVal set[150];
    u32 count = 0;
    getFctData(1, const_cast<char*>(style.c_str()), set, &count, true);
    return 0;
}
