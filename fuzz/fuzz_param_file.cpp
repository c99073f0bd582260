// A stored parameter file of scheme 0 as the next start reads it. The controller is initialised
// once on a small device (so each input costs little); each input becomes scheme 0's file and is
// read into scheme 0's set as init reads it (the factory set first, then the file's records);
// the channel, with scheme 0 in force, then reads from that set, reports it with the stored
// file, and saves it. Checked: every entry keeps the factory set's key at its position, and what
// flush saves is the set itself.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ISensorController.h"
#include "store/ParamFiles.h"

namespace {

ISensorController* g_controller = nullptr;
std::string g_file;  // host path of scheme 0's file

// Items of every kind the start and the parameter engine treat: the scheme keys (a valid time
// window, so flush saves), plain keys, day/night keys, a light-type pair, mirror and orientation.
constexpr const char* kStyle =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Style>\n<Tab key=\"scheme\">\n"
    "<Item id=\"8000\" value=\"0\"/><Item id=\"8001\" value=\"8\"/><Item id=\"8002\" value=\"0\"/>"
    "<Item id=\"8003\" value=\"20\"/><Item id=\"8004\" value=\"0\"/>\n</Tab>\n<Tab key=\"image\">\n"
    "<Item id=\"34\" value=\"50\"/><Item id=\"2337\" value=\"50\"/><Item id=\"144\" value=\"1\"/>"
    "<Item id=\"145\" value=\"60\"/><Item id=\"149\" value=\"18\"/><Item id=\"224\" value=\"0\"/>"
    "<Item id=\"161\" value=\"0\"/><Item id=\"168\" value=\"0\"/><Item id=\"2384\" value=\"0\"/>"
    "<Item id=\"2385\" value=\"0\"/><Item id=\"49\" value=\"200\"/>\n</Tab>\n</Style>\n";

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string root = fuzz_support::prepareDevice(false);
    for (const char* family : {"", "_dome", "_Thermal"}) {
        writeFile(root + "/hd1/moduleConfig/sensorConfig/style/Style" + family + ".xml", kStyle);
        writeFile(
            root + "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity" + family + ".xml",
            "<None isInfrared=\"7\"><Delete tab_key=\"image\"/></None>\n");
    }
    writeFile(root + "/mnt/mtd/code/factory_setting/machineinfo.ini",
              "DeviceType=1\nHardwareModel=Hi3516EV300\nHardwareCode=IPC\n");
    static ISensorController controller;
    fuzz_support::startController(controller, "(max_scheme=2)(isInfrared=1)");
    if (controller.m_nKeyValSum == 0) abort();
    g_controller = &controller;
    g_file = root + getParamFileName(1, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ISensorController& c = *g_controller;
    writeFile(g_file, std::string(reinterpret_cast<const char*>(data), size));

    const u32 count = c.m_nKeyValSum;
    KeyVal* set = c.m_ppUserKeyVal[0];
    std::memcpy(set, c.m_pFctKeyVal, count * sizeof(KeyVal));
    std::string name = getParamFileName(1, 0);
    loadStoredSet(name.c_str(), set, count);
    for (u32 i = 0; i < count; ++i) {
        if (set[i].key != c.m_pFctKeyVal[i].key) __builtin_trap();
    }

    int value = 0;
    c.getParameter(KEY_BRIGHTNESS, value);
    std::string all;
    c.getAllParameters(all);
    if (c.flush() == SNS_SUCCESS) {
        std::ifstream in(g_file, std::ios::binary);
        std::vector<KeyVal> saved(count + 1);
        in.read(reinterpret_cast<char*>(saved.data()),
                static_cast<std::streamsize>((count + 1) * sizeof(KeyVal)));
        if (in.gcount() != static_cast<std::streamsize>(count * sizeof(KeyVal)) ||
            std::memcmp(saved.data(), set, count * sizeof(KeyVal)) != 0) {
            __builtin_trap();
        }
    }
    // Each input frees what it allocated, so libFuzzer's leak check after an input stays rare.
    platform_sim::clearIspCalls();
    return 0;
}
