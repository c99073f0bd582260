// getUIStyleFile on the sample device, with a few dynamic ranges so the dynamic style does real
// work, beside TinyXML parsing and printing the same merged style document. No sign file: the
// default level shows nothing but assertion reports, and the run must raise none.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ISensorController.h"
#include "sim/PlatformSim.h"
#include "support/TestSupport.h"
#include "technic/MachineInfo.h"
#include "technic/ModuleConfigure.h"
#include "technic/QxXmlDocument.h"

namespace {

const char* const kErrorLog = "/mnt/mtd/log/SensorError.log";
constexpr int kClearEvery = 256;  // iterations between clearing the simulated ISP's call log

// A list range (kind 0) offering `items`, with default `def`.
ia_dynamic_params_attr_st listRange(std::initializer_list<s32> items, s32 def) {
    ia_dynamic_params_attr_st range{};
    range.kind = 0;
    range.def_value = def;
    for (s32 item : items) range.item[range.items_cnt++] = item;
    return range;
}

// A lowest..highest range (kind 1).
ia_dynamic_params_attr_st spanRange(s32 low, s32 high, s32 def) {
    ia_dynamic_params_attr_st range{};
    range.kind = 1;
    range.def_value = def;
    range.min_value = low;
    range.max_value = high;
    return range;
}

// The module of the sample machine, as the host hands it to init.
ModuleConfigure sampleModule() {
    MachineInfo info;
    SystemInfoParser::parseMachineInfo("/mnt/mtd/code/factory_setting/machineinfo.ini", info);
    std::vector<ModuleConfigure> modules;
    ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", info.getHardwareModel(),
                                 info.getHardwareCode(), modules);
    return modules.empty() ? ModuleConfigure() : modules.front();
}

// Channel 1 initialised on a fresh copy of the sample device without a sign file, the ISP
// reporting ranges for max and fixed shutter, focus near limit and brightness. What the system
// prints on standard output goes to a file of the device root.
class SampleChannel {
  public:
    SampleChannel() : m_root(true), m_output(m_root.host("/tmp/bench-stdout.txt")) {
        sensor_test::removeSignFile();
        platform_sim::resetIsp();
        platform_sim::setSleepScale(0);
        platform_sim::setIspRange(0, KEY_MAX_SHUTTER, listRange({1, 2, 3, 4, 5}, 3));
        platform_sim::setIspRange(0, KEY_FIX_SHUTTER, listRange({2, 3, 4, 5, 6, 7}, 4));
        platform_sim::setIspRange(0, KEY_AUTO_FOCUS_NEAR_LIMIT, listRange({0, 1, 2, 3}, 1));
        platform_sim::setIspRange(0, KEY_BRIGHTNESS, spanRange(10, 90, 50));
        m_controller.setChannelID(1);
        m_controller.setVideoStreamModule(&m_video);
        bench_support::StdoutTo captured(m_output);
        m_initialised = m_controller.init(sampleModule());
        platform_sim::clearIspCalls();
    }
    ~SampleChannel() {
        if (m_initialised) m_controller.uinit();
        m_controller.setVideoStreamModule(nullptr);
    }

    ISensorController& controller() { return m_controller; }
    const char* style() const { return m_controller.m_stSysConf.szUIStyle; }
    const std::string& output() const { return m_output; }

    // Whether a report or a trace appeared since init began: every assertion report and warn
    // trace lands in the error log, and every console block of a trace or report opens with
    // an escape sequence, which the plain lines of the dynamic style never hold.
    bool reported() const {
        std::string printed;
        sensor_test::readDeviceFile("/tmp/bench-stdout.txt", printed);
        return sensor_test::deviceFileExists(kErrorLog) ||
               printed.find("\33[") != std::string::npos;
    }

  private:
    sensor_test::TempDeviceRoot m_root;
    std::string m_output;
    VideoStreamModule m_video;
    ISensorController m_controller;
    bool m_initialised = false;
};

SampleChannel& channel() {
    static SampleChannel sample;
    return sample;
}

// The figures are void when the system reported anything (init included).
void checkQuiet(benchmark::State& state) {
    if (channel().reported()) state.SkipWithError("the system reported a fault or traced");
}

void BM_GetUIStyleFile(benchmark::State& state) {
    ISensorController& c = channel().controller();
    bench_support::StdoutTo captured(channel().output());
    int64_t iteration = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.getUIStyleFile());
        if (++iteration % kClearEvery == 0) {
            state.PauseTiming();
            platform_sim::clearIspCalls();
            state.ResumeTiming();
        }
    }
    checkQuiet(state);
}

void BM_TinyXmlParsePrint(benchmark::State& state) {
    const char* style = channel().style();
    for (auto _ : state) {
        QxXmlDocument document;
        document.LoadMem(style, TIXML_ENCODING_UTF8);
        std::string text;
        document.getXmlString(text);
        benchmark::DoNotOptimize(text);
    }
    checkQuiet(state);
}

BENCHMARK(BM_GetUIStyleFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TinyXmlParsePrint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (channel().style() == nullptr) {
        std::fprintf(stderr, "bench_style: init left no style document\n");
        return 1;
    }
    const std::string what = "getUIStyleFile / TinyXML parse and print of the merged style, " +
                             std::to_string(std::strlen(channel().style())) + " bytes";
    return bench_support::runWithRatios(
        argc, argv, {{"style/tinyxml", "BM_GetUIStyleFile", "BM_TinyXmlParsePrint", what}});
}
