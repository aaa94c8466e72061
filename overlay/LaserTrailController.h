#pragma once

#include <functional>
#include <optional>

#include "overlay/LaserStyles.h"
#include "overlay/StageGeometry.h"

namespace zovovazi {

// The trail behind the dot pointer. It keeps what the overlay controller hands it; it holds no samples or
// particles yet, so it never has a visible trail.
class LaserTrailController {
  public:
    bool isEnabled = false;
    LaserTrailStyle style = LaserTrailStyle::etch;
    LaserColorPreset colorPreset = LaserColorPreset::classicRed;
    // Size of the stage in points (the active screen).
    Size stageSize = kDefaultStageSize;
    // The laser is currently feeding the trail.
    bool laserActive = false;
    // Last accepted laser position, in stage points.
    std::optional<Point> lastPoint;

    // Told when the trail may have started or stopped showing.
    std::function<void()> onVisibilityChanged;
    // Told after each simulation step that has something to draw.
    std::function<void()> onStepTick;

    // One laser move or demonstration frame: normalised position, the active screen's size, colour, style.
    void updateLaserPoint(double /*normX*/, double /*normY*/, Size screenSize, LaserColorPreset preset,
                          LaserPointerStyle /*laserStyle*/) {
        if (isUsableStageSize(screenSize)) {
            stageSize = screenSize;
        }
        colorPreset = preset;
    }

    // Removes the whole trail at once.
    void clearImmediately() {
        laserActive = false;
        lastPoint.reset();
    }

    // Keeps the simulation running while anything of the trail is alive.
    void ensureLoopRunning() {}

    bool hasVisibleTrail() const { return false; }
};

}  // namespace zovovazi
