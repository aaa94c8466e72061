#pragma once

#include <functional>

#include "overlay/LaserStyles.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace zovovazi {

// What the overlay needs of the system.
struct OverlayEnvironment {
    const Clock& clock;
    MainQueue& mainQueue;
    const UserDefaults& defaults;
};

// Observable state of the overlay scene.
struct MacLaserOverlayState {
    bool isActive = false;
    LaserColorPreset colorPreset = LaserColorPreset::classicRed;
};

// The laser trail behind the pointer.
class LaserTrailController {
  public:
    bool isEnabled = false;
    LaserTrailStyle style = LaserTrailStyle::etch;
    LaserColorPreset colorPreset = LaserColorPreset::classicRed;
};

// The cat companion that chases the pointer.
class CatwhirlCatController {
  public:
    bool isEnabled = false;
};

// Puts the laser on the stage: one click-through window over the active screen.
class MacLaserOverlayWindowController {
  public:
    explicit MacLaserOverlayWindowController(OverlayEnvironment environment) : environment_(environment) {
        state_.colorPreset = LaserColorPreset::loadSaved(environment.defaults);
    }

    MacLaserOverlayState& state() { return state_; }
    LaserTrailController& laserTrail() { return laserTrail_; }
    CatwhirlCatController& catwhirl() { return catwhirl_; }

    // Told whether the overlay shows anything, only when that changes.
    std::function<void(bool)> onOverlayAnimationChanged;

    bool isSuppressedForLockOrSleep = false;
    bool isShowingColorPreview = false;

    void warmUpOverlayWindow() {}
    void hideLaser(bool /*immediate*/) { state_.isActive = false; }
    void forceHideAllForLockScreen() {
        isSuppressedForLockOrSleep = true;
        state_.isActive = false;
    }

  private:
    OverlayEnvironment environment_;
    MacLaserOverlayState state_;
    LaserTrailController laserTrail_;
    CatwhirlCatController catwhirl_;
};

}  // namespace zovovazi
