// One trace point gated out at the default level, beside its two floors. The mandatory floor is
// the file work every trace point must do: with no sign file an existence check, with a sign
// file at level 1 the existence check, an open, two line reads and a close, each done by the
// C library on the host path mapped beforehand. The bare floor is a trace point that would not
// look at the sign file at all: the level gate alone. The ratios to the mandatory floor come
// from batches of trace points and of floors timed in turn in the same iterations; the same
// ratios from each timed on its own are printed as "-apart".
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "debug/SensorDebug.h"
#include "support/TestSupport.h"

namespace {

// The file the benchmark's own trace points name.
constexpr const char* sns_file = "bench_trace.cpp";

// A dbg trace as the controller writes them; level 1 shows nothing.
void BM_TracePoint(benchmark::State& state) {
    SNS_OPERATION();
    int n = 0;
    for (auto _ : state) {
        SNS_TRACE(dbg, "bench trace(%d)\n", n);
        ++n;
    }
}

void BM_SignExists(benchmark::State& state) {
    const bench_support::BareSignCheck exists;
    for (auto _ : state) benchmark::DoNotOptimize(exists());
}

// The file work of a trace point with a sign file: the existence check, an open, two line
// reads and a close, by the C library on the host path mapped beforehand.
class BareSignRead {
  public:
    BareSignRead() : m_host(bench_support::kSignFile) {}
    ~BareSignRead() { std::free(m_line); }
    BareSignRead(const BareSignRead&) = delete;
    BareSignRead& operator=(const BareSignRead&) = delete;

    void operator()() {
        benchmark::DoNotOptimize(m_exists());
        FILE* file = std::fopen(m_host.c_str(), "rb");
        benchmark::DoNotOptimize(getline(&m_line, &m_capacity, file));
        benchmark::DoNotOptimize(getline(&m_line, &m_capacity, file));
        std::fclose(file);
    }

  private:
    bench_support::BareSignCheck m_exists;
    std::string m_host;
    char* m_line = nullptr;
    size_t m_capacity = 0;
};

void BM_SignRead(benchmark::State& state) {
    BareSignRead read;
    for (auto _ : state) read();
}

// The level gate alone: what a trace point costs that never refreshes the level.
void BM_LevelGate(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::atomic_ref<int>(g_nDebugLevel).load(std::memory_order_relaxed) >= 6);
    }
}

// A batch of trace points and a batch of their mandatory floor in turn in every iteration: the
// figures against that floor. `floor` is one floor's work.
constexpr int kBatch = 64;

template <typename Floor>
void traceBesideFloor(benchmark::State& state, Floor&& floor) {
    SNS_OPERATION();
    int n = 0;
    bench_support::timeBeside(
        state,
        [&] {
            for (int i = 0; i < kBatch; ++i) SNS_TRACE(dbg, "bench trace(%d)\n", n++);
        },
        [&] {
            for (int i = 0; i < kBatch; ++i) floor();
        },
        [] {});
}

void BM_TraceBesideAccess(benchmark::State& state) {
    const bench_support::BareSignCheck exists;
    traceBesideFloor(state, [&] { benchmark::DoNotOptimize(exists()); });
}

void BM_TraceBesideRead(benchmark::State& state) {
    BareSignRead read;
    traceBesideFloor(state, [&] { read(); });
}

// Each group runs in one device root, without the sign file or with "1" and "0" in it.
void withoutSignFile(benchmark::State& state, void (*body)(benchmark::State&)) {
    sensor_test::TempDeviceRoot root;
    body(state);
}

void withSignFile(benchmark::State& state, void (*body)(benchmark::State&)) {
    sensor_test::TempDeviceRoot root;
    sensor_test::writeSignFile("1", "0");
    body(state);
    sensor_test::removeSignFile();
}

// The benchmarks timed in turn first: the CSV report takes its counter columns from the first.
BENCHMARK_CAPTURE(withoutSignFile, trace_beside_access, BM_TraceBesideAccess)->UseManualTime();
BENCHMARK_CAPTURE(withSignFile, trace_beside_read, BM_TraceBesideRead)->UseManualTime();
BENCHMARK_CAPTURE(withoutSignFile, trace_no_sign, BM_TracePoint);
BENCHMARK_CAPTURE(withoutSignFile, access_no_sign, BM_SignExists);
BENCHMARK_CAPTURE(withoutSignFile, level_gate, BM_LevelGate);
BENCHMARK_CAPTURE(withSignFile, trace_sign_level1, BM_TracePoint);
BENCHMARK_CAPTURE(withSignFile, access_open_read2_close, BM_SignRead);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"trace/mandatory-apart", "withoutSignFile/trace_no_sign",
          "withoutSignFile/access_no_sign",
          "one dbg trace at level 1 without a sign file / access of the sign file host path"},
         {"trace/bare", "withoutSignFile/trace_no_sign", "withoutSignFile/level_gate",
          "one dbg trace at level 1 without a sign file / the level gate alone"},
         {"trace_sign/mandatory-apart", "withSignFile/trace_sign_level1",
          "withSignFile/access_open_read2_close",
          "one dbg trace with a level-1 sign file / access, fopen, two getline, fclose"}},
        {},
        {{"trace/mandatory", "withoutSignFile/trace_beside_access/manual_time",
          "one dbg trace at level 1 without a sign file / access of the sign file host path, "
          "timed in turn"},
         {"trace_sign/mandatory", "withSignFile/trace_beside_read/manual_time",
          "one dbg trace with a level-1 sign file / access, fopen, two getline, fclose, timed in "
          "turn"}});
}
