// What a scheme switch costs beside its floors. Two schemes hold every key of the map (the
// scheme keys first, as in a factory set) with values that differ in every key, so each switch
// sends the whole set. The mandatory floor is the work the switch cannot leave out: the
// same ISP calls, made directly through ia_ioctrl_v2, and the existence check of the debug
// sign file at each of its trace points (every trace point checks it, also when nothing is
// printed), as bare access() calls on the host path. The bare floor is the ISP calls alone.
// A switch between two equal schemes sends nothing; its floor is its sign-file checks. The
// ratios to the mandatory floor come from a switch and its floor timed in turn in the same
// iterations; the same ratios from each timed on its own are printed as "-apart".
// Over sets of 18 to 147 keys the switch and the lookups it makes (the cache operations and
// the map lookup, on their own) show how their cost grows with the set: an exponent of 1 is a
// flat cost per key. A smaller set is an even spread over the full one, so that it holds about
// the same mix of keys: 2.3 to 2.4 trace points and 0.6 to 0.7 ISP calls per key in every set
// (the first N keys of the map held 2.3 to 2.9 and 0.6 to 0.9, which the fit read as growth).
// Runs in a temporary device root without a sign file. Standard output goes to a file while a
// switch runs: the switch prints its line end on every call, which must not fill the console;
// and the traces are counted from a file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "support/TestSupport.h"

namespace {

constexpr int kClearEvery = 256;  // iterations between clearing the simulated ISP's call log
constexpr int kFullSet = 147;
const std::vector<int> kSizes = {18, 37, 73, 147};

// A set of `keys` keys with one value, taken from the full set (every key of the map, the scheme
// keys first, as in a factory set): all of them, or the middle key of each of `keys` equal runs
// of them. The scheme mode stays 0 so that no schedule is set up.
std::vector<KeyVal> keySet(s32 value, int keys) {
    std::vector<KeyVal> all = {{KEY_SCHEME_MODE, 0},
                               {KEY_SCHEME_START_HOUR, value},
                               {KEY_SCHEME_START_MIN, value},
                               {KEY_SCHEME_END_HOUR, value},
                               {KEY_SCHEME_END_MIN, value}};
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) \
    if ((key) < KEY_SCHEME_MODE || (key) > KEY_SCHEME_END_MIN) all.push_back({key, value});
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
    const size_t picks = std::min(all.size(), static_cast<size_t>(keys));
    std::vector<KeyVal> set;
    for (size_t i = 0; i < picks; ++i) set.push_back(all[(2 * i + 1) * all.size() / (2 * picks)]);
    return set;
}

sensor_test::TempDeviceRoot& deviceRoot() {
    static sensor_test::TempDeviceRoot root;
    return root;
}

// Two schemes of `keys` keys, differing in every key or equal, and what one switch between
// them implies.
struct SwitchFixture {
    SwitchFixture(int keys, bool differ) : prepared(keySet(0, keys), 2) {
        ISensorController& c = *prepared;
        const std::vector<KeyVal> other = keySet(differ ? 1 : 0, keys);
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
            bench_support::StdoutTo traced(deviceRoot().host(traceFile));
            c.switch_to(1, false);
        }
        sensor_test::removeSignFile();
        calls = platform_sim::ispCalls();
        std::string traces;
        sensor_test::readDeviceFile(traceFile, traces);
        sensor_test::removeDeviceFile(traceFile);
        signChecks = bench_support::countTraceBlocks(traces);
        platform_sim::clearIspCalls();
        {
            bench_support::StdoutTo quiet("/dev/null");
            c.switch_to(0, false);
        }
        platform_sim::clearIspCalls();
        this->keys = static_cast<u32>(other.size());
    }

    sensor_test::PreparedController prepared;
    std::vector<platform_sim::IspCall> calls;  // the ISP calls of one switch
    size_t signChecks = 0;                     // the trace points of one switch
    u32 keys = 0;
};

SwitchFixture& fixture(int keys, bool differ = true) {
    static std::map<std::pair<int, bool>, std::unique_ptr<SwitchFixture>> fixtures;
    deviceRoot();
    auto& slot = fixtures[{keys, differ}];
    if (!slot) slot = std::make_unique<SwitchFixture>(keys, differ);
    return *slot;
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

void runSwitches(benchmark::State& state, SwitchFixture& f) {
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

void makeIspCalls(const SwitchFixture& f) {
    for (const auto& call : f.calls) {
        s32 words[4] = {};
        std::copy(call.words.begin(), call.words.end(), words);
        benchmark::DoNotOptimize(
            ia_ioctrl_v2(call.channel, static_cast<ia_cmd_e>(call.cmd), call.option, words));
    }
}

void checkSignFile(const SwitchFixture& f, const bench_support::BareSignCheck& exists) {
    for (size_t i = 0; i < f.signChecks; ++i) benchmark::DoNotOptimize(exists());
}

void BM_SchemeSwitch(benchmark::State& state) {
    runSwitches(state, fixture(kFullSet));
}

void BM_MandatoryFloor(benchmark::State& state) {
    const SwitchFixture& f = fixture(kFullSet);
    const bench_support::BareSignCheck exists;
    int64_t iteration = 0;
    for ([[maybe_unused]] auto _ : state) {
        makeIspCalls(f);
        checkSignFile(f, exists);
        clearCallLogNow(state, ++iteration);
    }
    setCounters(state, f);
}

void BM_BareFloor(benchmark::State& state) {
    const SwitchFixture& f = fixture(kFullSet);
    int64_t iteration = 0;
    for ([[maybe_unused]] auto _ : state) {
        makeIspCalls(f);
        clearCallLogNow(state, ++iteration);
    }
    setCounters(state, f);
}

void BM_SwitchNothingDiffers(benchmark::State& state) {
    runSwitches(state, fixture(kFullSet, false));
}

void BM_NothingDiffersFloor(benchmark::State& state) {
    const SwitchFixture& f = fixture(kFullSet, false);
    const bench_support::BareSignCheck exists;
    for ([[maybe_unused]] auto _ : state) checkSignFile(f, exists);
    setCounters(state, f);
}

// A switch and its mandatory floor in turn in every iteration: the figures against that floor.
void switchBesideFloor(benchmark::State& state, SwitchFixture& f) {
    ISensorController& c = *f.prepared;
    const bench_support::BareSignCheck exists;
    bench_support::StdoutTo quiet("/dev/null");
    int next = c.m_nCurScheme == 0 ? 1 : 0;
    int64_t iteration = 0;
    bench_support::timeBeside(
        state,
        [&] {
            c.switch_to(next, false);
            next = 1 - next;
        },
        [&] {
            makeIspCalls(f);
            checkSignFile(f, exists);
        },
        [&] {
            if (++iteration % kClearEvery == 0) platform_sim::clearIspCalls();
        });
    setCounters(state, f);
}

void BM_SwitchBesideFloor(benchmark::State& state) {
    switchBesideFloor(state, fixture(kFullSet));
}

void BM_NothingDiffersBesideFloor(benchmark::State& state) {
    switchBesideFloor(state, fixture(kFullSet, false));
}

void BM_SwitchBySize(benchmark::State& state) {
    runSwitches(state, fixture(static_cast<int>(state.range(0))));
}

// The lookups a switch makes for each key of the set, on their own: the sameness test, the
// map row, the cache read and the cache store.
void BM_LookupsBySize(benchmark::State& state) {
    SwitchFixture& f = fixture(static_cast<int>(state.range(0)));
    ISensorController& c = *f.prepared;
    const std::vector<KeyVal> set(c.m_ppUserKeyVal[0], c.m_ppUserKeyVal[0] + c.m_nKeyValSum);
    for ([[maybe_unused]] auto _ : state) {
        for (const KeyVal& pair : set) {
            benchmark::DoNotOptimize(c.isKeyValSame(pair));
            keycmd row;
            benchmark::DoNotOptimize(c.findFromKeyCmdMap(c.m_pKeyCmdMap, pair.key, row));
            u32 value = 0;
            benchmark::DoNotOptimize(c.getKeyValFromCache(0, pair.key, value));
            benchmark::DoNotOptimize(c.setKeyValToCache(0, pair.key, value, true));
        }
    }
    state.counters["keys"] = static_cast<double>(set.size());
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int size : kSizes) b->Arg(size);
}

// The benchmarks timed in turn first: the CSV report takes its counter columns from the first.
BENCHMARK(BM_SwitchBesideFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NothingDiffersBesideFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchemeSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MandatoryFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwitchNothingDiffers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NothingDiffersFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwitchBySize)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupsBySize)->Apply(sizes)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    const SwitchFixture& f = fixture(kFullSet);
    const SwitchFixture& same = fixture(kFullSet, false);
    const std::string per = std::to_string(f.calls.size()) + " ISP calls and " +
                            std::to_string(f.signChecks) + " sign-file checks per switch";
    const std::string samePer = std::to_string(same.calls.size()) + " ISP calls and " +
                                std::to_string(same.signChecks) + " sign-file checks per switch";
    const std::string sizesText = "sets of 18, 37, 73 and 147 keys";
    return bench_support::runWithRatios(
        argc, argv,
        {{"switch/mandatory-apart", "BM_SchemeSwitch", "BM_MandatoryFloor", per},
         {"switch/bare", "BM_SchemeSwitch", "BM_BareFloor", per},
         {"same/mandatory-apart", "BM_SwitchNothingDiffers", "BM_NothingDiffersFloor", samePer}},
        {{"switch", "BM_SwitchBySize", kSizes, "whole switch over " + sizesText},
         {"lookups", "BM_LookupsBySize", kSizes,
          "sameness test, map row, cache read and store for every key, over " + sizesText}},
        {{"switch/mandatory", "BM_SwitchBesideFloor/manual_time", per + ", timed in turn"},
         {"same/mandatory", "BM_NothingDiffersBesideFloor/manual_time",
          samePer + ", timed in turn"}});
}
