// init of channel 1 on the sample device with the sleep scale at 0: a first start on an empty
// parameter folder (delete command, every scheme file written) and a second start with every
// file stored, beside the floor of a second start: reading the files it needs (style and
// diversity documents, machine information, version and scheme files) and one TinyXML parse
// and print of the merged style, and beside that floor plus a bare access() of the debug sign
// file for each of its trace points (every trace point checks it). And the heap: what an
// initialised channel holds, and the most init holds at a time, beside the merged style's size. No
// sign file: the run must raise no report. The worker thread lives only from the end of each init
// to its uinit, outside the timing; at sleep scale 0 its waits still block (0.1 ms), so it does not
// spin.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "HeapCounter.h"
#include "ISensorController.h"
#include "sim/PlatformSim.h"
#include "store/ParamFiles.h"
#include "support/TestSupport.h"
#include "technic/QxXmlDocument.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kParamFolder = "/mnt/mtd/code/config_file";

void emptyParamFolder() {
    for (const auto& entry : fs::directory_iterator(kParamFolder)) {
        fs::remove_all(entry.path());
    }
}

// The device, its module and a channel that has stored every file.
struct InitFixture {
    InitFixture() : module(device.module()) {
        bench_support::StdoutTo captured(device.output());
        c.setChannelID(1);
        c.init(module);
        style = c.m_stSysConf.szUIStyle != nullptr ? c.m_stSysConf.szUIStyle : "";
        schemes = c.m_stSysConf.nSchemeSum;
        entries = c.m_nKeyValSum;
        for (u32 s = 0; s < schemes; ++s) {
            files.push_back(getParamFileName(1, static_cast<int>(s)));
        }
        c.uinit();
        tracePoints = countTracePoints();
    }

    // The trace points of one second start, counted with every trace shown.
    size_t countTracePoints() {
        const std::string traceFile = "/tmp/init-trace.txt";
        sensor_test::writeSignFile("7");
        {
            bench_support::StdoutTo traced(traceFile);
            c.init(module);
        }
        sensor_test::removeSignFile();
        c.uinit();
        std::string traces;
        sensor_test::readDeviceFile(traceFile, traces);
        sensor_test::removeDeviceFile(traceFile);
        return bench_support::countTraceBlocks(traces);
    }

    const bench_support::SampleDevice device;
    const ModuleConfigure module;
    ISensorController c;
    std::string style;  // the merged style
    u32 schemes = 0;
    u32 entries = 0;
    size_t tracePoints = 0;
    // What a second start reads besides the scheme files.
    std::vector<std::string> files = {
        "/hd1/moduleConfig/sensorConfig/style/Style.xml",
        "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
        "/mnt/mtd/code/factory_setting/machineinfo.ini",
        "/mnt/mtd/code/config_file/snsversion.cfg",
    };
};

InitFixture& fixture() {
    static InitFixture f;
    return f;
}

// One start of channel 1 per iteration, torn down outside the timing; `firstStart` empties
// the parameter folder before each.
void runInit(benchmark::State& state, bool firstStart) {
    InitFixture& f = fixture();
    bench_support::StdoutTo captured(f.device.output());
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        if (firstStart) emptyParamFolder();
        platform_sim::clearIspCalls();
        platform_sim::clearShellCommands();
        state.ResumeTiming();

        f.c.init(f.module);

        state.PauseTiming();
        f.c.uinit();
        state.ResumeTiming();
    }
    state.counters["set_entries"] = f.entries;
    state.counters["schemes"] = f.schemes;
    f.device.checkQuiet(state);
}

void BM_InitFirstStart(benchmark::State& state) {
    runInit(state, true);
}
void BM_InitSecondStart(benchmark::State& state) {
    runInit(state, false);
}

std::string readWhole(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

void readAndParse(const InitFixture& f) {
    for (const std::string& path : f.files) benchmark::DoNotOptimize(readWhole(path));
    QxXmlDocument document;
    document.LoadMem(f.style.c_str(), TIXML_ENCODING_UTF8);
    std::string text;
    document.getXmlString(text);
    benchmark::DoNotOptimize(text);
}

void BM_SecondStartFloor(benchmark::State& state) {
    const InitFixture& f = fixture();
    for ([[maybe_unused]] auto _ : state) readAndParse(f);
}

// The floor with a bare access() of the debug sign file for each trace point of a start.
void BM_SecondStartMandatoryFloor(benchmark::State& state) {
    const InitFixture& f = fixture();
    const bench_support::BareSignCheck exists;
    for ([[maybe_unused]] auto _ : state) {
        readAndParse(f);
        for (size_t i = 0; i < f.tracePoints; ++i) benchmark::DoNotOptimize(exists());
    }
}

BENCHMARK(BM_InitFirstStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitSecondStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondStartFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondStartMandatoryFloor)->Unit(benchmark::kMillisecond);

// The heap of one second start: the most it holds at a time, and what it leaves held.
heap_counter::Figures initHeap() {
    InitFixture& f = fixture();
    heap_counter::Figures heap{};
    {
        bench_support::StdoutTo captured(f.device.output());
        heap_counter::start();
        f.c.init(f.module);
        heap = heap_counter::stop();
        f.c.uinit();
    }
    return heap;
}

}  // namespace

int main(int argc, char** argv) {
    const InitFixture& f = fixture();
    const heap_counter::Figures heap = initHeap();
    const std::string channel =
        std::to_string(f.schemes) + " schemes, " + std::to_string(f.entries) + " entries per set";
    bench_support::printFigure("held", static_cast<double>(heap.held) / 1024, "KiB",
                               "heap held by an initialised channel, " + channel);
    bench_support::printFigure("init_peak", static_cast<double>(heap.peak) / 1024, "KiB",
                               "peak heap during init");
    heap_counter::start();
    {
        QxXmlDocument document;
        document.LoadMem(f.style.c_str(), TIXML_ENCODING_UTF8);
    }
    bench_support::printFigure("parse_peak", static_cast<double>(heap_counter::stop().peak) / 1024,
                               "KiB", "peak heap of one TinyXML parse of the merged style");
    if (!f.style.empty()) {
        std::printf(
            "ratio init_peak/style: %.2f (peak heap during init / merged style, %zu "
            "bytes)\n",
            static_cast<double>(heap.peak) / static_cast<double>(f.style.size()), f.style.size());
    }
    return bench_support::runWithRatios(
        argc, argv,
        {{"first/second", "BM_InitFirstStart", "BM_InitSecondStart",
          "init on an empty parameter folder / init with every file stored"},
         {"second/floor", "BM_InitSecondStart", "BM_SecondStartFloor",
          "second start / its file reads and one parse and print of the merged style"},
         {"second/mandatory", "BM_InitSecondStart", "BM_SecondStartMandatoryFloor",
          "second start / that floor plus a bare access per trace point, " +
              std::to_string(f.tracePoints) + " trace points"}});
}
