// One trace point gated out at the default level, beside the file checks it implies: with no
// sign file an existence check; with a sign file at level 1 the existence check, an open, two
// line reads and a close.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "debug/SensorDebug.h"
#include "support/TestSupport.h"
#include "technic/QxFile.h"

namespace {

const char* const kSignFile = "/mnt/mtd/sign/Debug.sign";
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
    for (auto _ : state) benchmark::DoNotOptimize(QxFile::exists(kSignFile));
}

void BM_SignRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(QxFile::exists(kSignFile));
        QxFile file;
        file.open(kSignFile);
        benchmark::DoNotOptimize(QxFile::ReadOneLine(file.getFileHandle()));
        benchmark::DoNotOptimize(QxFile::ReadOneLine(file.getFileHandle()));
        file.close();
    }
}

// Each pair runs in one device root, without the sign file or with "1" and "0" in it.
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

BENCHMARK_CAPTURE(withoutSignFile, trace_no_sign, BM_TracePoint);
BENCHMARK_CAPTURE(withoutSignFile, exists_no_sign, BM_SignExists);
BENCHMARK_CAPTURE(withSignFile, trace_sign_level1, BM_TracePoint);
BENCHMARK_CAPTURE(withSignFile, exists_open_read2_close, BM_SignRead);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"trace/exists", "withoutSignFile/trace_no_sign", "withoutSignFile/exists_no_sign",
          "one dbg trace at level 1 without a sign file / QxFile::exists of the sign file"},
         {"trace/sign_read", "withSignFile/trace_sign_level1",
          "withSignFile/exists_open_read2_close",
          "one dbg trace with a level-1 sign file / exists, open, two ReadOneLine, close"}});
}
