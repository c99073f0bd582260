// The host's parameter texts and id lists against an initialised channel of the sample device:
// the text setParameters, getParameters, setParameter and SensorCheck. The simulated ISP answers
// records of every size (the command list, three- and four-word records, the 50-byte version
// text, ranges), and keys the map does not hold go to it as their own commands. Each input is
// "<id list>\n<parameter text>"; the first byte's low bit chooses whether the cache is used.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ISensorController.h"

namespace {

ISensorController* g_controller = nullptr;
std::vector<KeyVal> g_sets;  // every set as init left it, restored before each input

void prepareIsp() {
    platform_sim::resetIsp();
    ia_dynamic_params_attr_st range = {};
    range.def_value = 3;
    range.items_cnt = 3;
    range.item[0] = 1;
    range.item[1] = 3;
    range.item[2] = 5;
    for (u32 cmd : {49u, 50u, 82u, 1537u}) platform_sim::setIspRange(0, cmd, range);
    platform_sim::setIspText(0, IA_CMD_UI_CAMERA_VERSION, std::string(60, 'V'));
    for (u32 cmd : {145u, 146u, 154u, 149u, 150u, 151u, 152u, 2816u, 4112u, 2496u}) {
        platform_sim::setIspValue(0, cmd, static_cast<s32>(cmd));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareDevice(true);
    prepareIsp();
    static ISensorController controller;
    fuzz_support::startController(controller, "(max_scheme=4)(isInfrared=1)(lensType=motor)");
    g_controller = &controller;
    const KeyVal* first = controller.m_ppUserKeyVal[0];
    g_sets.assign(first, first + (controller.m_stSysConf.nSchemeSum + 1) * controller.m_nKeyValSum);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ISensorController& c = *g_controller;
    std::copy(g_sets.begin(), g_sets.end(), c.m_ppUserKeyVal[0]);
    c.m_bTimedScheme = false;
    c.m_bDNScheme = false;
    prepareIsp();

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string ids = input.substr(0, cut);
    const std::string text = cut == std::string::npos ? "" : input.substr(cut + 1);
    const bool cache = size > 0 && (data[0] & 1) != 0;

    c.setParameters(text, cache);
    std::string answer;
    c.getParameters(ids, answer);
    std::vector<std::string> items;
    if (c.parseSensorParameter(ids, items) && items.size() >= 2) {
        c.setParameter(std::atoi(items[0].c_str()), std::atoi(items[1].c_str()), cache);
    }
    std::string check = ids;
    c.SensorCheck(check);
    // Each input frees what it allocated, so libFuzzer's leak check after an input stays rare.
    platform_sim::clearIspCalls();
    return 0;
}
