// init of channel 1 on the sample device with the sleep scale at 0: a first start on an empty
// parameter folder (delete command, every scheme file written) and a second start with every
// file stored, and the heap an initialised channel holds. No sign file: the run must raise no
// report.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ISensorController.h"
#include "sim/PlatformSim.h"
#include "technic/DeviceRoot.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kParamFolder = "/mnt/mtd/code/config_file";

size_t heapInUse() {
    return mallinfo2().uordblks;
}

void emptyParamFolder() {
    for (const auto& entry : fs::directory_iterator(device_root::map(kParamFolder))) {
        fs::remove_all(entry.path());
    }
}

// One start of channel 1 per iteration, torn down outside the timing; `firstStart` empties
// the parameter folder before each. Counts the heap the initialised channel holds.
void runInit(benchmark::State& state, bool firstStart) {
    const bench_support::SampleDevice device;
    const ModuleConfigure module = device.module();
    bench_support::StdoutTo captured(device.output());
    ISensorController c;
    c.setChannelID(1);
    c.init(module);  // stores every file and settles the process-wide state
    c.uinit();

    double heldBytes = 0;
    u32 entries = 0;
    u32 schemes = 0;
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        if (firstStart) emptyParamFolder();
        platform_sim::clearIspCalls();
        platform_sim::clearShellCommands();
        const size_t before = heapInUse();
        state.ResumeTiming();

        c.init(module);

        state.PauseTiming();
        heldBytes += static_cast<double>(heapInUse() - before);
        entries = c.m_nKeyValSum;
        schemes = c.m_stSysConf.nSchemeSum;
        c.uinit();
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] =
        benchmark::Counter(heldBytes, benchmark::Counter::kAvgIterations);
    state.counters["set_entries"] = entries;
    state.counters["schemes"] = schemes;
    device.checkQuiet(state);
}

void BM_InitFirstStart(benchmark::State& state) {
    runInit(state, true);
}
void BM_InitSecondStart(benchmark::State& state) {
    runInit(state, false);
}

BENCHMARK(BM_InitFirstStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitSecondStart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"first/second", "BM_InitFirstStart", "BM_InitSecondStart",
          "init on an empty parameter folder / init with every file stored"}});
}
