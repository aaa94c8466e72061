#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zovovazi {

// Shows the runs as usual (coloured only on a terminal), then the time of every other benchmark as a
// multiple of the baseline measured in the same run, against the goal.
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::string baseline, double goalRatio)
        : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular),
          baseline_(std::move(baseline)),
          goalRatio_(goalRatio) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto baseline = times_.find(baseline_);
        if (baseline == times_.end() || baseline->second <= 0) {
            return;
        }
        std::printf("\nAgainst %s (goal: at most %g x)\n", baseline_.c_str(), goalRatio_);
        for (const auto& [name, time] : times_) {
            if (name != baseline_) {
                const double ratio = time / baseline->second;
                std::printf("%-48s %8.3f x %s\n", name.c_str(), ratio, ratio <= goalRatio_ ? "" : "over the goal");
            }
        }
    }

  private:
    std::string baseline_;
    double goalRatio_;
    std::map<std::string, double> times_;
};

// Runs the benchmarks that the command line selects and reports them with their ratios to the baseline;
// the exit status of a benchmark program's main().
inline int runBenchmarksWithRatios(int argc, char** argv, std::string baseline, double goalRatio) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter(std::move(baseline), goalRatio);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace zovovazi
