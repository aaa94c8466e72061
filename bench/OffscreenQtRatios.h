#pragma once

#include <vector>

#include "bench/BaselineRatio.h"

namespace zovovazi::bench {

// runBenchmarksWithRatios inside a Qt application that draws off screen unless a platform is chosen, so
// that no display is needed.
int runOffscreenQtBenchmarksWithRatios(int argc, char** argv, const std::vector<RatioGoal>& goals);

}  // namespace zovovazi::bench
