// getUIStyleFile on the sample device, with a few dynamic ranges so the dynamic style does real
// work, beside its floor, TinyXML parsing and printing the same merged style document, and
// beside its mandatory floor, that parse and print plus a bare access() of the debug sign
// file for each trace point the call runs (every trace point checks it); and the
// most heap one call holds at a time. The first call after init (or after the style text
// changed) parses and prints the whole style once to keep its print and the places of its
// items; it is measured on its own, with the kept print dropped before each call. No sign file: the
// default level shows nothing but assertion reports, and the run must raise none. Once initialised,
// the channel's worker runs with its one-second wait, as on the camera, so that it does not compete
// with what is measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "HeapCounter.h"
#include "ISensorController.h"
#include "sim/PlatformSim.h"
#include "support/TestSupport.h"
#include "technic/QxXmlDocument.h"

// scripts/bench-compare.sh builds these programs against earlier revisions too, which keep no
// print of the style.
#if __has_include("style/PrintedStyle.h")
#include "style/PrintedStyle.h"
#define SENSOR_KEPT_PRINT 1
#endif

namespace {

// Makes the next getUIStyleFile a first call.
void dropKeptPrint([[maybe_unused]] const ISensorController& c) {
#ifdef SENSOR_KEPT_PRINT
    sensor::style::forget(&c);
#endif
}

constexpr int kClearEvery = 256;  // iterations between clearing the simulated ISP's call log

// Channel 1 initialised on a quiet copy of the sample device, the ISP reporting ranges for max
// and fixed shutter, focus near limit and brightness.
class SampleChannel {
  public:
    SampleChannel() {
        using sensor_test::listRange;
        using sensor_test::spanRange;
        platform_sim::setIspRange(0, KEY_MAX_SHUTTER, listRange(3, {1, 2, 3, 4, 5}));
        platform_sim::setIspRange(0, KEY_FIX_SHUTTER, listRange(4, {2, 3, 4, 5, 6, 7}));
        platform_sim::setIspRange(0, KEY_AUTO_FOCUS_NEAR_LIMIT, listRange(1, {0, 1, 2, 3}));
        platform_sim::setIspRange(0, KEY_BRIGHTNESS, spanRange(50, 10, 90));
        m_controller.setChannelID(1);
        m_controller.setVideoStreamModule(&m_video);
        bench_support::StdoutTo captured(m_device.output());
        m_initialised = m_controller.init(m_device.module());
        platform_sim::setSleepScale(1);
        platform_sim::clearIspCalls();
    }
    ~SampleChannel() {
        if (m_initialised) m_controller.uinit();
        m_controller.setVideoStreamModule(nullptr);
    }

    ISensorController& controller() { return m_controller; }
    const char* style() const { return m_controller.m_stSysConf.szUIStyle; }
    const bench_support::SampleDevice& device() const { return m_device; }

  private:
    bench_support::SampleDevice m_device;
    VideoStreamModule m_video;
    ISensorController m_controller;
    bool m_initialised = false;
};

SampleChannel& channel() {
    static SampleChannel sample;
    return sample;
}

// The trace points of one getUIStyleFile, counted with every trace shown.
size_t tracePoints() {
    static const size_t count = [] {
        const std::string traceFile = "/tmp/style-trace.txt";
        sensor_test::writeSignFile("7");
        {
            bench_support::StdoutTo traced(traceFile);
            benchmark::DoNotOptimize(channel().controller().getUIStyleFile());
        }
        sensor_test::removeSignFile();
        std::string traces;
        sensor_test::readDeviceFile(traceFile, traces);
        sensor_test::removeDeviceFile(traceFile);
        platform_sim::clearIspCalls();
        return bench_support::countTraceBlocks(traces);
    }();
    return count;
}

void parseAndPrint(const char* style) {
    QxXmlDocument document;
    document.LoadMem(style, TIXML_ENCODING_UTF8);
    std::string text;
    document.getXmlString(text);
    benchmark::DoNotOptimize(text);
}

// Calls of getUIStyleFile; `first` drops the kept print before each, so that the call makes it
// again, as the first call after init does.
void runCalls(benchmark::State& state, bool first) {
    ISensorController& c = channel().controller();
    bench_support::StdoutTo captured(channel().device().output());
    int64_t iteration = 0;
    for ([[maybe_unused]] auto _ : state) {
        if (first) dropKeptPrint(c);
        benchmark::DoNotOptimize(c.getUIStyleFile());
        if (++iteration % kClearEvery == 0) {
            state.PauseTiming();
            platform_sim::clearIspCalls();
            state.ResumeTiming();
        }
    }
    channel().device().checkQuiet(state);
}

void BM_GetUIStyleFile(benchmark::State& state) {
    runCalls(state, false);
}

void BM_GetUIStyleFileFirstCall(benchmark::State& state) {
    runCalls(state, true);
}

void BM_TinyXmlParsePrint(benchmark::State& state) {
    const char* style = channel().style();
    for ([[maybe_unused]] auto _ : state) parseAndPrint(style);
    channel().device().checkQuiet(state);
}

void BM_MandatoryFloor(benchmark::State& state) {
    const char* style = channel().style();
    const size_t checks = tracePoints();
    const bench_support::BareSignCheck exists;
    for ([[maybe_unused]] auto _ : state) {
        parseAndPrint(style);
        for (size_t i = 0; i < checks; ++i) benchmark::DoNotOptimize(exists());
    }
    channel().device().checkQuiet(state);
}

BENCHMARK(BM_GetUIStyleFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetUIStyleFileFirstCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TinyXmlParsePrint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MandatoryFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (channel().style() == nullptr) {
        std::fprintf(stderr, "bench_style: init left no style document\n");
        return 1;
    }
    const size_t styleBytes = std::strlen(channel().style());
    const std::string what = "getUIStyleFile / TinyXML parse and print of the merged style, " +
                             std::to_string(styleBytes) + " bytes";
    // The first call keeps the style's print and the places of its items; the calls after it
    // work from them.
    heap_counter::Figures first{};
    heap_counter::Figures later{};
    {
        bench_support::StdoutTo captured(channel().device().output());
        heap_counter::start();
        benchmark::DoNotOptimize(channel().controller().getUIStyleFile());
        first = heap_counter::stop();
        heap_counter::start();
        benchmark::DoNotOptimize(channel().controller().getUIStyleFile());
        later = heap_counter::stop();
    }
    const std::string merged = "merged style " + std::to_string(styleBytes) + " bytes";
    bench_support::printFigure("style_first_peak", static_cast<double>(first.peak) / 1024, "KiB",
                               "peak heap during the first getUIStyleFile, " + merged);
    bench_support::printFigure("style_kept", static_cast<double>(first.held) / 1024, "KiB",
                               "heap the first getUIStyleFile keeps, " + merged);
    bench_support::printFigure("style_peak", static_cast<double>(later.peak) / 1024, "KiB",
                               "peak heap during a later getUIStyleFile, " + merged);
    const std::string checks = std::to_string(tracePoints()) + " trace points per call";
    return bench_support::runWithRatios(
        argc, argv,
        {{"style/tinyxml", "BM_GetUIStyleFile", "BM_TinyXmlParsePrint", what},
         {"style/mandatory", "BM_GetUIStyleFile", "BM_MandatoryFloor", what + ", " + checks},
         {"style_first/tinyxml", "BM_GetUIStyleFileFirstCall", "BM_TinyXmlParsePrint",
          "first getUIStyleFile / " + what.substr(std::string("getUIStyleFile / ").size())}});
}
