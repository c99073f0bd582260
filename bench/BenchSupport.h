// Shared pieces of the benchmark programs: standard output sent to a file while a benchmark
// runs (the system prints some lines whatever the debug level), and the ratios between two
// benchmarks of a program, printed after the console report as "ratio <a>/<b>: <x> (<what>)",
// the form scripts/bench.sh collects.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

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

// numerator / denominator: benchmark names as the console report shows them.
struct Ratio {
    std::string name;
    std::string numerator;
    std::string denominator;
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
            if (run.run_type == Run::RT_Iteration) {
                m_last[run.run_name.str()] = perIteration;
            } else if (run.aggregate_name == "median") {
                m_median[run.run_name.str()] = perIteration;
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
};

// The benchmarks the command line selects, then the ratios.
inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Ratio& ratio : ratios) reporter.printRatio(ratio);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
