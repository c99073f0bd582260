// What a scheme switch costs beside the bare work it implies. Two schemes hold every key of the
// map with values that differ in every key, so each switch sends the whole set. The bare
// benchmark makes the same ISP calls and the same number of sign-file checks (every trace
// point checks whether the debug sign file exists, also when nothing is printed). The ratio of
// the two is printed at the end. Runs in a temporary device root without a sign file.
// Standard output goes to a file while a switch runs: the switch prints its line end on every
// call, which must not fill the console; and the traces are counted from a file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "support/TestSupport.h"
#include "technic/QxFile.h"

namespace {

constexpr const char* kSignFile = "/mnt/mtd/sign/Debug.sign";
constexpr int kClearEvery = 256;  // iterations between clearing the simulated ISP's call log

// Every key of the map with one value; the scheme keys first, as in a factory set. The scheme
// mode stays 0 so that no schedule is set up.
std::vector<KeyVal> fullSet(s32 value) {
    std::vector<KeyVal> set = {{KEY_SCHEME_MODE, 0},
                               {KEY_SCHEME_START_HOUR, value},
                               {KEY_SCHEME_START_MIN, value},
                               {KEY_SCHEME_END_HOUR, value},
                               {KEY_SCHEME_END_MIN, value}};
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) \
    if ((key) < KEY_SCHEME_MODE || (key) > KEY_SCHEME_END_MIN) set.push_back({key, value});
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
    return set;
}

// Console blocks in trace output: an opening "\33[0m\33[<colour>m", a body without escapes,
// the closing "\33[0m". Each block follows one refresh of the debug level.
size_t countTraceBlocks(const std::string& out) {
    const std::string opening = "\33[0m\33[";
    const std::string closing = "\33[0m";
    size_t blocks = 0;
    for (size_t at = out.find(opening); at != std::string::npos; at = out.find(opening, at)) {
        const size_t body = out.find('m', at + opening.size());
        if (body == std::string::npos) break;
        const size_t end = out.find(closing, body + 1);
        if (end == std::string::npos) break;
        ++blocks;
        at = end + closing.size();
    }
    return blocks;
}

// Two schemes that differ in every key, and what one switch between them implies.
struct SwitchFixture {
    SwitchFixture() : prepared(fullSet(0), 2) {
        ISensorController& c = *prepared;
        const std::vector<KeyVal> other = fullSet(1);
        std::memcpy(c.m_ppUserKeyVal[1], other.data(), other.size() * sizeof(KeyVal));
        platform_sim::resetIsp();
        {
            bench_support::StdoutTo quiet("/dev/null");
            c.switch_to(0, false);  // the first switch: nothing to compare with yet
        }
        platform_sim::clearIspCalls();

        // One switch with every trace printed: its ISP calls and its trace points.
        const std::string traceFile = "/tmp/switch-trace.txt";
        sensor_test::writeSignFile("7");
        {
            bench_support::StdoutTo traced(root.host(traceFile));
            c.switch_to(1, false);
        }
        sensor_test::removeSignFile();
        calls = platform_sim::ispCalls();
        std::string traces;
        sensor_test::readDeviceFile(traceFile, traces);
        signChecks = countTraceBlocks(traces);
        platform_sim::clearIspCalls();
        {
            bench_support::StdoutTo quiet("/dev/null");
            c.switch_to(0, false);
        }
        platform_sim::clearIspCalls();
        keys = static_cast<u32>(other.size());
    }

    sensor_test::TempDeviceRoot root;
    sensor_test::PreparedController prepared;
    std::vector<platform_sim::IspCall> calls;  // the ISP calls of one switch
    size_t signChecks = 0;                     // the trace points of one switch
    u32 keys = 0;
};

SwitchFixture& fixture() {
    static SwitchFixture f;
    return f;
}

void clearCallLogNow(benchmark::State& state, int64_t iteration) {
    if (iteration % kClearEvery != 0) return;
    state.PauseTiming();
    platform_sim::clearIspCalls();
    state.ResumeTiming();
}

void setCounters(benchmark::State& state, const SwitchFixture& f) {
    state.counters["keys"] = f.keys;
    state.counters["isp_calls"] = static_cast<double>(f.calls.size());
    state.counters["sign_checks"] = static_cast<double>(f.signChecks);
}

void BM_SchemeSwitch(benchmark::State& state) {
    SwitchFixture& f = fixture();
    ISensorController& c = *f.prepared;
    bench_support::StdoutTo quiet("/dev/null");
    int next = c.m_nCurScheme == 0 ? 1 : 0;
    int64_t iteration = 0;
    for ([[maybe_unused]] auto _ : state) {
        c.switch_to(next, false);
        next = 1 - next;
        clearCallLogNow(state, ++iteration);
    }
    setCounters(state, f);
}

void BM_BareIspCallsAndSignChecks(benchmark::State& state) {
    SwitchFixture& f = fixture();
    int64_t iteration = 0;
    for ([[maybe_unused]] auto _ : state) {
        for (const auto& call : f.calls) {
            s32 words[4] = {};
            std::copy(call.words.begin(), call.words.end(), words);
            benchmark::DoNotOptimize(
                ia_ioctrl_v2(call.channel, static_cast<ia_cmd_e>(call.cmd), call.option, words));
        }
        for (size_t i = 0; i < f.signChecks; ++i) {
            benchmark::DoNotOptimize(QxFile::exists(kSignFile));
        }
        clearCallLogNow(state, ++iteration);
    }
    setCounters(state, f);
}

BENCHMARK(BM_SchemeSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareIspCallsAndSignChecks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const SwitchFixture& f = fixture();
    const std::string what = std::to_string(f.calls.size()) + " ISP calls and " +
                             std::to_string(f.signChecks) + " sign-file checks per switch";
    return bench_support::runWithRatios(
        argc, argv, {{"switch/bare", "BM_SchemeSwitch", "BM_BareIspCallsAndSignChecks", what}});
}
