#pragma once

#include <functional>

#include "overlay/LaserStyles.h"
#include "overlay/StageGeometry.h"

namespace zovovazi {

// The cat companion that plays with the laser pointer. It keeps the stage it is handed; no cat comes on
// stage yet, so it never has visible entities.
class CatwhirlCatController {
  public:
    bool isEnabled = false;
    Size stageSize = kDefaultStageSize;

    // Told when the simulation starts or stops or a reset clears visible cats.
    std::function<void()> onVisibilityChanged;
    // Told after each simulation step that leaves something visible.
    std::function<void()> onStepTick;

    void setStageSize(Size size) {
        if (isUsableStageSize(size)) {
            stageSize = size;
        }
    }

    // One laser position (normalised) with the active screen's size, the preset's colour and the style.
    void updateLaserTarget(double /*normX*/, double /*normY*/, Size screenSize, RgbColor /*color*/,
                           LaserPointerStyle /*laserStyle*/) {
        setStageSize(screenSize);
    }

    // The laser went away: the cat runs off stage.
    void handleLaserOff() {}
    // Cats and sparkles gone at once.
    void resetImmediately() {}

    bool hasVisibleEntities() const { return false; }
};

}  // namespace zovovazi
