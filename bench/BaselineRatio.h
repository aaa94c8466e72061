#pragma once

#include <string>
#include <vector>

namespace zovovazi::bench {

// A speed goal: the measured benchmark's time per iteration over that of its baseline, run in the same
// process, at most maxRatio.
struct RatioGoal {
    std::string measured;
    std::string baseline;
    double maxRatio;
};

// Runs the registered benchmarks as benchmark_main does, then prints each goal's ratio and whether it is
// met. Returns the exit status: 0, also when a goal is missed (the figures are what matters).
int runBenchmarksWithRatios(int argc, char** argv, const std::vector<RatioGoal>& goals);

}  // namespace zovovazi::bench
