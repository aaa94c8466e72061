#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "overlay/CatwhirlCatController.h"
#include "overlay/LaserOverlayWindowFactory.h"
#include "overlay/LaserStyles.h"
#include "overlay/LaserTrailController.h"
#include "overlay/MacLaserOverlayAreas.h"
#include "overlay/MacLaserOverlayState.h"
#include "platform/RandomSource.h"
#include "platform/ChangeSignal.h"
#include "platform/Clock.h"
#include "platform/CompositorPresence.h"
#include "platform/MainQueue.h"
#include "platform/OverlayWindow.h"
#include "platform/ScreenList.h"
#include "platform/UserDefaults.h"
#include "platform/WindowShape.h"

namespace zovovazi {

// What the overlay needs of the system.
struct OverlayEnvironment {
    const Clock& clock;
    MainQueue& mainQueue;
    const UserDefaults& defaults;
    ScreenList& screens;
    // Whether the overlay blends with the windows beneath it, or must be cut to what it draws.
    CompositorPresence& compositor;
    LaserOverlayWindowFactory& windowFactory;
    // The draws of the trail sparks and the cats.
    RandomSource& random;
    // Whether the QA capture switch lets the overlay into captured images; unset reads as no.
    std::function<bool()> isOverlayCaptureAllowed;
    // Told of every laser move shown: the arrival of its packet and how long showing it took, in uptime
    // nanoseconds and milliseconds.
    std::function<void(std::uint64_t enqueuedAtNs, double renderMs)> onCursorFrameRendered;
};

// Puts the laser on the stage: the overlay state, the trail engine, the cat companion and one click-through
// window over the active screen that shows them. Changes are drawn at most once per frame of the screen, and
// only where the scene painted before or paints now; without a compositing manager the window is cut to what
// the scene paints. Main thread only.
class MacLaserOverlayWindowController {
  public:
    explicit MacLaserOverlayWindowController(OverlayEnvironment environment);
    ~MacLaserOverlayWindowController();
    MacLaserOverlayWindowController(const MacLaserOverlayWindowController&) = delete;
    MacLaserOverlayWindowController& operator=(const MacLaserOverlayWindowController&) = delete;

    const MacLaserOverlayState& state() const { return state_; }
    LaserTrailController& laserTrail() { return laserTrail_; }
    const LaserTrailController& laserTrail() const { return laserTrail_; }
    CatwhirlCatController& catwhirl() { return catwhirl_; }
    const CatwhirlCatController& catwhirl() const { return catwhirl_; }
    // The overlay window once made; it is never closed.
    const OverlayWindow* laserWindow() const { return laserWindow_.get(); }
    // What the window's transparent pixels show, which the scene is painted for.
    OverlayBackdrop backdrop() const;

    // Told whether the overlay shows anything, only when that changes, and false when it is suppressed.
    std::function<void(bool)> onOverlayAnimationChanged;

    // Set by forceHideAllForLockScreen(); while set nothing shows. Only the receiver clears it, once the
    // machine is usable again.
    bool isSuppressedForLockOrSleep = false;
    // A brief demonstration owns the pointer.
    bool isShowingColorPreview = false;

    // Makes the window ahead of the first laser move, without showing it.
    void warmUpOverlayWindow();
    // One laser move; enqueuedAtNs is the packet's arrival, in uptime nanoseconds.
    void showLaser(double normX, double normY, LaserPointerStyle style, std::uint64_t enqueuedAtNs);
    // immediate: trail and cats vanish at once; otherwise the trail fades and the cat runs off.
    void hideLaser(bool immediate);
    void setColorPreset(LaserColorPreset preset, bool showBriefPreview);
    // Plays the pointer alone for a moment so that a settings change can be seen: a still dot, or with
    // animateArc one figure-of-eight around the middle of the screen.
    void showBriefLaserDemo(std::uint64_t durationNs, bool animateArc);
    // Follows the screens after a change, or after the capture switch changed.
    void syncAllScreens();
    // Hides everything at once and keeps it hidden until the receiver clears isSuppressedForLockOrSleep.
    void forceHideAllForLockScreen();
    // The display of the active screen, for the capture.
    std::uint32_t currentTargetDisplayID();
    // The overlay windows the capture leaves out of its images.
    std::set<std::uint32_t> prepareOverlayWindowIDsForExclusion();
    // The pointer shows, or a cat or a trail is visible.
    bool hasActiveOverlayAnimation() const;

  private:
    using Lifetime = std::shared_ptr<MacLaserOverlayWindowController*>;

    std::optional<ScreenDescription> chooseActiveScreen();
    Size activeStageSize();
    // The stage of a move: the choice made within the current frame holds, so that the screens are looked
    // through at most once per frame, however many moves it brings.
    Size stageSizeForMove();
    void applyStageSize(const Rect& frame);
    void syncLaserWindow();
    void reportOverlayAnimating(bool animating);
    void feedEngines(Point point, Size stageSize, LaserPointerStyle style);
    void releaseTrailAndCat();
    void cancelDemonstration();
    void runDemonstrationFrame(double startUptime, double durationSeconds, Size keptStageSize);
    void endDemonstration();

    // State changes; each asks the window to redraw when something changed.
    void setActive(bool active);
    void setNormalizedPoint(Point point);
    void setStyle(LaserPointerStyle style);
    void clearPenInk();
    void appendPenInk(Point point);
    // Asks for the scene to be drawn again with the next frame.
    void redrawScene();
    // Draws what changed now: the areas the scene covered at the last frame and covers now, and cuts a shaped
    // window to the latter.
    void presentFrame();
    void backdropChanged();
    void orderOutWindow();

    OverlayEnvironment environment_;
    MacLaserOverlayState state_;
    CatwhirlCatController catwhirl_;
    LaserTrailController laserTrail_;
    std::unique_ptr<OverlayWindow> laserWindow_;
    std::optional<ScreenDescription> activeScreen_;
    // Uptime of the last active-screen choice; none once the screens changed.
    std::optional<double> activeScreenChosenAt_;
    ChangeSignal::Subscription screenObserver_;
    TaskHandle frameTask_;
    // Uptime of the last frame drawn.
    std::optional<double> lastFrameUptime_;
    // The pixels that the last frame asked to draw.
    PixelRegion lastDrawnRegion_;
    TaskHandle previewHideTask_;
    bool lastReportedOverlayAnimating_ = false;
    // Queued tasks hold this weakly and do nothing once the controller is gone.
    Lifetime lifetime_;
    ChangeSignal::Subscription compositorObserver_;
};

}  // namespace zovovazi
