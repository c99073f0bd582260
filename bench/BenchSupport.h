// Shared pieces of the benchmark programs: standard output sent to a file while a benchmark
// runs (the system prints some lines whatever the debug level), a quiet copy of the sample
// device, the floors' own pieces, and what a program prints after its console report, in the
// forms scripts/bench.sh collects:
//   ratio <a>/<b>: <x> (<what>)            two benchmarks' times, or an operation's time over
//                                          its floor's timed in the same iterations
//   exponent <name>: <x> (<what>)          how a benchmark's time grows with its size argument
//   figure <name>: <value> <unit> (<what>) a measured quantity (heap bytes)
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "sim/PlatformSim.h"
#include "support/TestSupport.h"
#include "technic/MachineInfo.h"
#include "technic/ModuleConfigure.h"

namespace bench_support {

constexpr const char* kSignFile = "/mnt/mtd/sign/Debug.sign";

// The least work the existence check of the debug sign file can be: access() of its host path,
// mapped beforehand.
class BareSignCheck {
  public:
    BareSignCheck() : m_host(kSignFile) {}
    bool operator()() const { return access(m_host.c_str(), F_OK) == 0; }

  private:
    std::string m_host;
};

// Console blocks in trace output: an opening "\33[0m\33[<colour>m", a body without escapes,
// the closing "\33[0m". Each block follows one refresh of the debug level, so with every trace
// shown (level 7) they count the trace points that ran.
inline size_t countTraceBlocks(const std::string& out) {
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

inline void printFigure(const std::string& name, double value, const char* unit,
                        const std::string& what) {
    std::printf("figure %s: %.1f %s (%s)\n", name.c_str(), value, unit, what.c_str());
}

// Points standard output at a file while it lives.
class StdoutTo {
  public:
    explicit StdoutTo(const std::string& path) {
        std::fflush(stdout);
        std::cout.flush();
        m_saved = dup(STDOUT_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
    }
    ~StdoutTo() {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;

  private:
    int m_saved = -1;
};

// A fresh copy of the sample device without a sign file (the default level shows nothing but
// assertion reports), the ISP reset and no sleeps, while it lives. Standard output sent to
// output() lands in a file of the copy, where reported() looks for reports and traces.
class SampleDevice {
  public:
    SampleDevice() : m_root(true), m_output(m_root.host(kOutput)) {
        sensor_test::removeSignFile();
        platform_sim::resetIsp();
        platform_sim::setSleepScale(0);
    }

    const std::string& output() const { return m_output; }

    // The module of the sample machine, as the host hands it to init.
    ModuleConfigure module() const {
        MachineInfo info;
        SystemInfoParser::parseMachineInfo("/mnt/mtd/code/factory_setting/machineinfo.ini", info);
        std::vector<ModuleConfigure> modules;
        ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", info.getHardwareModel(),
                                     info.getHardwareCode(), modules);
        return modules.empty() ? ModuleConfigure() : modules.front();
    }

    // Whether a report or a trace appeared since the copy was made: every assertion report and
    // warn trace lands in the error log, and every console block of a trace or report opens
    // with an escape sequence, which the plain lines the system prints never hold.
    bool reported() const {
        std::string printed;
        sensor_test::readDeviceFile(kOutput, printed);
        return sensor_test::deviceFileExists("/mnt/mtd/log/SensorError.log") ||
               printed.find("\33[") != std::string::npos;
    }

    // The figures are void when the system reported anything.
    void checkQuiet(benchmark::State& state) const {
        if (reported()) state.SkipWithError("the system reported a fault or traced");
    }

  private:
    static constexpr const char* kOutput = "/tmp/bench-stdout.txt";

    sensor_test::TempDeviceRoot m_root;
    std::string m_output;
};

// numerator / denominator: benchmark names as the console report shows them.
struct Ratio {
    std::string name;
    std::string numerator;
    std::string denominator;
    std::string what;
};

// An operation's time over its floor's, both timed in the same iterations (see timeBeside).
struct PairedRatio {
    std::string name;
    std::string benchmark;
    std::string what;
};

// Runs an operation and its floor in turn in every iteration, so that both meet the same machine
// state: an access() of a missing file on a tmpfs allocates and frees a dentry, and its cost
// follows the load and what ran just before, by a tenth or more between benchmarks run a minute
// apart. The benchmark's time (register it with UseManualTime) is the operation's; its counter
// "floor" holds the floor's time per iteration. The order alternates, so neither always runs
// first. `between` runs untimed after each iteration.
template <typename Operation, typename Floor, typename Between>
void timeBeside(benchmark::State& state, Operation&& operation, Floor&& floor, Between&& between) {
    using Clock = std::chrono::steady_clock;
    const auto timed = [](auto& work) {
        const Clock::time_point start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double floorSeconds = 0;
    bool operationFirst = true;
    for ([[maybe_unused]] auto _ : state) {
        double operationSeconds = 0;
        if (operationFirst) {
            operationSeconds = timed(operation);
            floorSeconds += timed(floor);
        } else {
            floorSeconds += timed(floor);
            operationSeconds = timed(operation);
        }
        operationFirst = !operationFirst;
        state.SetIterationTime(operationSeconds);
        between();
    }
    state.counters["floor"] = benchmark::Counter(floorSeconds, benchmark::Counter::kAvgIterations);
}

// The exponent k of time ~ size^k, fitted by least squares over the runs "<base>/<size>".
struct Exponent {
    std::string name;
    std::string base;
    std::vector<int> sizes;
    std::string what;
};

// The console report, keeping each benchmark's real time per iteration (the median when the
// run has repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0) continue;
            const double perIteration =
                run.real_accumulated_time / static_cast<double>(run.iterations);
            const auto floor = run.counters.find("floor");
            if (run.run_type == Run::RT_Iteration) {
                m_last[run.run_name.str()] = perIteration;
                if (floor != run.counters.end()) m_floorLast[run.run_name.str()] = floor->second;
            } else if (run.aggregate_name == "median") {
                m_median[run.run_name.str()] = perIteration;
                if (floor != run.counters.end()) m_floorMedian[run.run_name.str()] = floor->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A ratio whose two benchmarks did not both run is left out.
    void printRatio(const Ratio& ratio) const {
        double numerator = 0;
        double denominator = 0;
        if (!seconds(ratio.numerator, numerator) || !seconds(ratio.denominator, denominator) ||
            denominator <= 0)
            return;
        std::printf("ratio %s: %.2f (%s)\n", ratio.name.c_str(), numerator / denominator,
                    ratio.what.c_str());
    }

    // The median operation time over the median floor time of a benchmark timed by timeBeside;
    // left out when it did not run.
    void printPaired(const PairedRatio& ratio) const {
        double operation = 0;
        if (!seconds(ratio.benchmark, operation)) return;
        const auto median = m_floorMedian.find(ratio.benchmark);
        const auto last = m_floorLast.find(ratio.benchmark);
        const double floor = median != m_floorMedian.end() ? median->second
                             : last != m_floorLast.end()   ? last->second
                                                           : 0;
        if (floor <= 0) return;
        std::printf("ratio %s: %.2f (%s)\n", ratio.name.c_str(), operation / floor,
                    ratio.what.c_str());
    }

    // An exponent whose runs did not all run is left out.
    void printExponent(const Exponent& exponent) const {
        double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
        for (int size : exponent.sizes) {
            double time = 0;
            if (!seconds(exponent.base + "/" + std::to_string(size), time) || time <= 0) return;
            const double x = std::log(size);
            const double y = std::log(time);
            sumX += x;
            sumY += y;
            sumXX += x * x;
            sumXY += x * y;
        }
        const auto n = static_cast<double>(exponent.sizes.size());
        const double spread = n * sumXX - sumX * sumX;
        if (exponent.sizes.size() < 2 || spread <= 0) return;
        std::printf("exponent %s: %.3f (%s)\n", exponent.name.c_str(),
                    (n * sumXY - sumX * sumY) / spread, exponent.what.c_str());
    }

  private:
    bool seconds(const std::string& name, double& value) const {
        for (const auto* times : {&m_median, &m_last}) {
            const auto found = times->find(name);
            if (found != times->end()) {
                value = found->second;
                return true;
            }
        }
        return false;
    }

    std::map<std::string, double> m_last;
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_floorLast;
    std::map<std::string, double> m_floorMedian;
};

// The benchmarks the command line selects, then the ratios and exponents.
inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         const std::vector<Exponent>& exponents = {},
                         const std::vector<PairedRatio>& paired = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Ratio& ratio : ratios) reporter.printRatio(ratio);
    for (const PairedRatio& ratio : paired) reporter.printPaired(ratio);
    for (const Exponent& exponent : exponents) reporter.printExponent(exponent);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
