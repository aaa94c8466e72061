/*
 * Runs the registered benchmarks with the usual console output, notes their times by name on the
 * way, and afterwards prints how each goal's pair compares.
 */
#include "bench/BaselineRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace zovovazi::bench {

namespace {

// The console output, and the real time per iteration of every run by name.
class RecordingReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as mean or median are left out; if a name is run repeatedly, its
            // last run counts.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The time is in the run's own time unit, so both benchmarks of a goal must use
                // the same one.
                timeByName[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> timeByName;
};

}  // namespace

int runBenchmarksWithRatios(int argc, char** argv, const std::vector<RatioGoal>& goals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const RatioGoal& goal : goals) {
        const auto measured = reporter.timeByName.find(goal.measured);
        const auto baseline = reporter.timeByName.find(goal.baseline);
        // A goal is passed over when a filter left out one of its benchmarks.
        if (measured == reporter.timeByName.end() || baseline == reporter.timeByName.end() ||
            baseline->second <= 0) {
            continue;
        }
        const double ratio = measured->second / baseline->second;
        // The unrounded ratio decides: 2.004 against 2.0 prints as 2.00 and MISSED.
        std::printf("ratio %s / %s = %.2f (goal at most %.1f: %s)\n", goal.measured.c_str(),
                    goal.baseline.c_str(), ratio, goal.maxRatio, ratio <= goal.maxRatio ? "met" : "MISSED");
    }
    return 0;
}

}  // namespace zovovazi::bench
