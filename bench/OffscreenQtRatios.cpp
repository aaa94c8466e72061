/*
 * Settles the platform before QApplication is constructed, because Qt reads QT_QPA_PLATFORM then;
 * the application outlives the benchmark run.
 */
#include "bench/OffscreenQtRatios.h"

#include <QApplication>

#include <cstdlib>

namespace zovovazi::bench {

int runOffscreenQtBenchmarksWithRatios(int argc, char** argv, const std::vector<RatioGoal>& goals) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    return runBenchmarksWithRatios(argc, argv, goals);
}

}  // namespace zovovazi::bench
