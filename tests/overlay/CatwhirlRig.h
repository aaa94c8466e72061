#pragma once

#include <memory>

#include "overlay/CatwhirlCatController.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ScriptedRandomSource.h"

namespace zovovazi::testing {

// The length of one simulation step.
inline constexpr double kCatStep = 0.016667;

// A cat controller on the fake clock and the manual main queue, with scripted draws (0.5 unless a test
// scripts others), cat mode on and a 1440 x 900 stage; it counts its callbacks.
class CatwhirlRig {
  public:
    explicit CatwhirlRig(bool catModeOn = true, bool zoomies = false) {
        defaults.setBoolean(kCatwhirlEnabledDefaultsKey, catModeOn);
        defaults.setBoolean(kCatwhirlZoomiesDefaultsKey, zoomies);
        make();
    }

    void make() {
        controller.reset();
        controller = std::make_unique<CatwhirlCatController>(clock, queue, defaults, random);
        controller->onVisibilityChanged = [this] { ++visibilityChanges; };
        controller->onStepTick = [this] { ++stepTicks; };
    }

    CatwhirlCatController& cat() { return *controller; }

    // A laser position in stage points on the current stage.
    void laserAt(double x, double y, LaserPointerStyle style = LaserPointerStyle::dot) {
        const Size stage = controller->stageSize;
        controller->updateLaserTarget(x / stage.width, y / stage.height, stage, kLaserColor, style);
    }

    // Runs the next count timer steps, each just as it falls due; stops early once the timer is gone.
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            const double wait = queue.secondsUntilNextTask();
            if (wait < 0) {
                return;
            }
            queue.advance(wait + 1e-9);
        }
    }

    bool timerRuns() const { return queue.pendingTaskCount() > 0; }

    static constexpr RgbColor kLaserColor{0.1, 0.8, 0.3};

    FakeClock clock;
    ManualMainQueue queue{clock};
    JsonUserDefaults defaults;
    ScriptedRandomSource random;
    std::unique_ptr<CatwhirlCatController> controller;
    int visibilityChanges = 0;
    int stepTicks = 0;
};

}  // namespace zovovazi::testing
