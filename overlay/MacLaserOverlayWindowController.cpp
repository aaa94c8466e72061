/*
 * Turns laser moves, demonstrations and changes of screen or compositor into one overlay window
 * that shows pointer, trail and cats. A move changes the shared state through setters that ask for
 * a redraw, feeds both engines and, where needed, has syncLaserWindow make, place, show or hide
 * the window. Redraw requests collapse into one pending frame task, whose presentFrame turns the
 * state into pixel regions for the window. The engines call back on their own steps and visibility
 * changes, which keeps the window up to date after the pointer has gone.
 */
#include "overlay/MacLaserOverlayWindowController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zovovazi {

namespace {

constexpr std::uint64_t kArcDemoDurationNs = 1'900'000'000;
constexpr std::uint64_t kStillDemoDurationNs = 1'200'000'000;
constexpr double kDemoFrameSeconds = 16'666'667 / 1e9;
constexpr Point kArcDemoStart{0.41, 0.53};
constexpr Point kStillDemoPoint{0.5, 0.53};
// One frame of the screen: the scene is drawn at most this often.
constexpr double kFrameSeconds = 1.0 / 60;
// Redrawn areas are rounded out to blocks of this many points, so that a redraw has few rectangles.
constexpr int kRedrawGranularity = 16;

// A coordinate outside 0 to 1 is pulled to the nearest edge; one that is not a number goes to 1.
double clampUnit(double value) {
    // std::clamp would hand a NaN back unchanged, since its comparisons with the limits are false,
    // so this test has to come first.
    if (std::isnan(value)) {
        return 1;
    }
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

// The engines are built from environment_ and not from the parameter, which has been moved from by
// then. This relies on environment_ being declared before them in the class.
MacLaserOverlayWindowController::MacLaserOverlayWindowController(OverlayEnvironment environment)
    : environment_(std::move(environment)),
      catwhirl_(environment_.clock, environment_.mainQueue, environment_.defaults, environment_.random),
      laserTrail_(environment_.clock, environment_.mainQueue, environment_.defaults, environment_.random),
      lifetime_(std::make_shared<MacLaserOverlayWindowController*>(this)) {
    state_.colorPreset = LaserColorPreset::loadSaved(environment_.defaults);

    // The engines are members, so their callbacks never outlive the controller.
    const auto visibilityChanged = [this] {
        syncLaserWindow();
        redrawScene();
    };
    catwhirl_.onVisibilityChanged = visibilityChanged;
    laserTrail_.onVisibilityChanged = visibilityChanged;
    catwhirl_.onStepTick = [this] { redrawScene(); };
    laserTrail_.onStepTick = [this] { redrawScene(); };

    std::weak_ptr<MacLaserOverlayWindowController*> weak = lifetime_;
    MainQueue& mainQueue = environment_.mainQueue;
    // The time of the last choice is dropped at once, so a move that comes before the queued sync
    // already looks the screens up again. The sync itself runs later from the main queue, through
    // the weak token.
    screenObserver_ = environment_.screens.parametersChanged().subscribe([this, weak, &mainQueue] {
        activeScreenChosenAt_.reset();
        mainQueue.post([weak] {
            if (const auto self = weak.lock()) {
                (*self)->syncAllScreens();
            }
        });
    });
    compositorObserver_ = environment_.compositor.changed().subscribe([this] { backdropChanged(); });
}

MacLaserOverlayWindowController::~MacLaserOverlayWindowController() {
    previewHideTask_.cancel();
    frameTask_.cancel();
}

// Prefers the main screen, then the screen chosen last time if it is still listed, then the first
// in the list. The remembered screen is matched by identity but taken from the new list, so a
// changed frame is picked up. The result, even none, is stored with the time of the choice for
// stageSizeForMove.
std::optional<ScreenDescription> MacLaserOverlayWindowController::chooseActiveScreen() {
    std::optional<ScreenDescription> chosen = environment_.screens.mainScreen();
    if (!chosen) {
        const std::vector<ScreenDescription> screens = environment_.screens.screens();
        if (activeScreen_) {
            const auto remembered = std::find_if(screens.begin(), screens.end(), [&](const auto& screen) {
                return screen.identity == activeScreen_->identity;
            });
            if (remembered != screens.end()) {
                chosen = *remembered;
            }
        }
        if (!chosen && !screens.empty()) {
            chosen = screens.front();
        }
    }
    activeScreen_ = chosen;
    activeScreenChosenAt_ = environment_.clock.uptime();
    return chosen;
}

Size MacLaserOverlayWindowController::activeStageSize() {
    const auto screen = chooseActiveScreen();
    return screen ? screen->frame.size() : kDefaultStageSize;
}

// A choice made at 10.000 s serves the moves up to about 10.016 s; a move at 10.020 s chooses
// again.
Size MacLaserOverlayWindowController::stageSizeForMove() {
    if (!activeScreenChosenAt_ || environment_.clock.uptime() - *activeScreenChosenAt_ >= kFrameSeconds) {
        chooseActiveScreen();
    }
    return activeScreen_ ? activeScreen_->frame.size() : kDefaultStageSize;
}

void MacLaserOverlayWindowController::applyStageSize(const Rect& frame) {
    // A frame with a side of 10 points or less leaves the trail's former stage size in place,
    // while the cats are given every size.
    if (isUsableStageSize(frame.size())) {
        laserTrail_.stageSize = frame.size();
    }
    catwhirl_.setStageSize(frame.size());
}

// Brings the window in line with the active screen and with what there is to show, making it on
// first need. No screen, or suppression, hides it. The engines' visibility callbacks also lead
// here, so it has to cope with being called when nothing has changed.
void MacLaserOverlayWindowController::syncLaserWindow() {
    const auto screen = isSuppressedForLockOrSleep ? std::nullopt : chooseActiveScreen();
    if (!screen) {
        if (laserWindow_ && laserWindow_->isVisible()) {
            orderOutWindow();
        }
        reportOverlayAnimating(false);
        return;
    }
    applyStageSize(screen->frame);
    if (!laserWindow_) {
        laserWindow_ = environment_.windowFactory.makeOverlayWindow(screen->frame, *this);
    }
    // For a hidden window the redraw request does nothing; the frame is then drawn by presentFrame
    // when the window is next shown.
    if (laserWindow_->frame() != screen->frame) {
        laserWindow_->setFrame(screen->frame);
        redrawScene();
    }
    const bool visible = hasActiveOverlayAnimation();
    if (visible && !laserWindow_->isVisible()) {
        // Shaped before it shows, so that it never covers the screen.
        presentFrame();
        laserWindow_->orderFrontRegardless();
    } else if (!visible && laserWindow_->isVisible()) {
        orderOutWindow();
    }
    reportOverlayAnimating(visible);
}

void MacLaserOverlayWindowController::reportOverlayAnimating(bool animating) {
    if (animating == lastReportedOverlayAnimating_) {
        return;
    }
    // Stored before the callback runs, so that a callback that leads back here compares against
    // the new value and is not told twice.
    lastReportedOverlayAnimating_ = animating;
    if (onOverlayAnimationChanged) {
        onOverlayAnimationChanged(animating);
    }
}

// The sprites are warmed up even when the window exists. Without a screen no window is made here,
// and syncLaserWindow makes it later.
void MacLaserOverlayWindowController::warmUpOverlayWindow() {
    environment_.windowFactory.warmUpSprites();
    if (laserWindow_) {
        return;
    }
    const auto screen = chooseActiveScreen();
    if (!screen) {
        return;
    }
    applyStageSize(screen->frame);
    laserWindow_ = environment_.windowFactory.makeOverlayWindow(screen->frame, *this);
}

void MacLaserOverlayWindowController::syncAllScreens() {
    if (isSuppressedForLockOrSleep) {
        if (laserWindow_ && laserWindow_->isVisible()) {
            orderOutWindow();
        }
        return;
    }
    syncLaserWindow();
}

void MacLaserOverlayWindowController::feedEngines(Point point, Size stageSize, LaserPointerStyle style) {
    laserTrail_.updateLaserPoint(point.x, point.y, stageSize, state_.colorPreset, style);
    catwhirl_.updateLaserTarget(point.x, point.y, stageSize, state_.colorPreset.baseColor(), style);
}

void MacLaserOverlayWindowController::showLaser(double normX, double normY, LaserPointerStyle style,
                                                std::uint64_t enqueuedAtNs) {
    if (isSuppressedForLockOrSleep) {
        return;
    }
    const std::uint64_t startNs = environment_.clock.uptimeNanoseconds();
    // A real move takes the pointer over from a demonstration. Only the timer and the flag go; the
    // pointer stays active, so it passes to the move without being hidden in between.
    if (isShowingColorPreview) {
        cancelDemonstration();
    }
    // Read before setActive changes it, since the check further down needs to know whether the
    // pointer was shown before this move.
    const bool wasActive = state_.isActive;
    // Has to come before the ink is extended: a change of style clears the ink and would take this
    // move's point with it.
    setStyle(style);
    const Point point{clampUnit(normX), clampUnit(normY)};
    if (style == LaserPointerStyle::pen) {
        appendPenInk(point);
    } else {
        clearPenInk();
    }
    setNormalizedPoint(point);
    setActive(true);
    feedEngines(point, stageSizeForMove(), style);
    // Later moves of a shown pointer leave the window alone; the redraw shows them.
    if (!wasActive || !laserWindow_ || !laserWindow_->isVisible()) {
        syncLaserWindow();
    }
    if (environment_.onCursorFrameRendered) {
        const std::uint64_t endNs = environment_.clock.uptimeNanoseconds();
        environment_.onCursorFrameRendered(enqueuedAtNs, static_cast<double>(endNs - startNs) / 1e6);
    }
}

void MacLaserOverlayWindowController::releaseTrailAndCat() {
    laserTrail_.laserActive = false;
    laserTrail_.lastPoint.reset();
    // The loop is asked to run only while some trail is left to fade.
    if (laserTrail_.hasVisibleTrail()) {
        laserTrail_.ensureLoopRunning();
    }
    catwhirl_.handleLaserOff();
}

void MacLaserOverlayWindowController::hideLaser(bool immediate) {
    cancelDemonstration();
    const bool wasActive = state_.isActive;
    setActive(false);
    clearPenInk();
    if (immediate) {
        laserTrail_.clearImmediately();
        catwhirl_.resetImmediately();
    } else {
        releaseTrailAndCat();
    }
    // A fading trail or a fleeing cat keeps the window up until its engine reports the change.
    if (wasActive || (!catwhirl_.hasVisibleEntities() && !laserTrail_.hasVisibleTrail())) {
        // If a trail or cat is left, this call keeps the window up, because
        // hasActiveOverlayAnimation still holds.
        syncLaserWindow();
    }
}

void MacLaserOverlayWindowController::setColorPreset(LaserColorPreset preset, bool showBriefPreview) {
    if (state_.colorPreset != preset) {
        state_.colorPreset = preset;
        redrawScene();
    }
    laserTrail_.colorPreset = preset;
    if (!showBriefPreview || isSuppressedForLockOrSleep) {
        return;
    }
    // With the trail or the cats enabled the demonstration moves for 1.9 seconds; with neither it
    // is a still dot for 1.2 seconds.
    if (laserTrail_.isEnabled || catwhirl_.isEnabled) {
        showBriefLaserDemo(kArcDemoDurationNs, true);
    } else {
        showBriefLaserDemo(kStillDemoDurationNs, false);
    }
}

void MacLaserOverlayWindowController::showBriefLaserDemo(std::uint64_t durationNs, bool animateArc) {
    if (isSuppressedForLockOrSleep) {
        return;
    }
    // A demonstration never interrupts a real laser.
    if (state_.isActive && !isShowingColorPreview) {
        return;
    }
    // A demonstration started during another one replaces it, so two timers never drive the
    // pointer together.
    previewHideTask_.cancel();
    isShowingColorPreview = true;
    setStyle(LaserPointerStyle::dot);
    clearPenInk();
    const Point start = animateArc ? kArcDemoStart : kStillDemoPoint;
    setNormalizedPoint(start);
    setActive(true);
    // The size is also kept for the repeating frames, which fall back on it when no screen is
    // found.
    const Size stageSize = activeStageSize();
    feedEngines(start, stageSize, LaserPointerStyle::dot);
    syncLaserWindow();

    const std::weak_ptr<MacLaserOverlayWindowController*> weak = lifetime_;
    const double durationSeconds = static_cast<double>(durationNs) / 1e9;
    if (!animateArc) {
        previewHideTask_ = environment_.mainQueue.postAfter(durationSeconds, [weak] {
            if (const auto self = weak.lock()) {
                (*self)->endDemonstration();
            }
        });
        return;
    }
    const double startUptime = environment_.clock.uptime();
    previewHideTask_ = environment_.mainQueue.scheduleRepeating(
        kDemoFrameSeconds, 0, [weak, startUptime, durationSeconds, stageSize] {
            if (const auto self = weak.lock()) {
                (*self)->runDemonstrationFrame(startUptime, durationSeconds, stageSize);
            }
        });
}

void MacLaserOverlayWindowController::runDemonstrationFrame(double startUptime, double durationSeconds,
                                                            Size keptStageSize) {
    if (!isShowingColorPreview) {
        // The flag was taken away without cancelling the demonstration: it ends without its end step.
        previewHideTask_.cancel();
        previewHideTask_ = TaskHandle();
        return;
    }
    const double elapsed = environment_.clock.uptime() - startUptime;
    if (elapsed >= durationSeconds) {
        // Cancelled here because the task repeats: endDemonstration only replaces the handle.
        previewHideTask_.cancel();
        endDemonstration();
        return;
    }
    // One turn of the angle spans the whole duration. The vertical part runs at twice the speed,
    // which draws the eight: at an eighth of the time the point is near (0.564, 0.58), at a
    // quarter at (0.59, 0.53), and halfway it is back at (0.5, 0.53).
    const double angle = 2 * std::numbers::pi * elapsed / durationSeconds;
    const Point point{0.5 + 0.09 * std::sin(angle), 0.53 + 0.05 * std::sin(2 * angle)};
    setNormalizedPoint(point);
    const auto screen = chooseActiveScreen();
    feedEngines(point, screen ? screen->frame.size() : keptStageSize, LaserPointerStyle::dot);
}

void MacLaserOverlayWindowController::endDemonstration() {
    // Makes a late call harmless to a real laser: once showLaser has taken the flag away, the
    // pointer is not switched off here.
    if (!isShowingColorPreview) {
        return;
    }
    isShowingColorPreview = false;
    previewHideTask_ = TaskHandle();
    setActive(false);
    releaseTrailAndCat();
    syncLaserWindow();
}

// Stops the timer and drops the flag but leaves the pointer as it is; the callers go on to take it
// over or hide it.
void MacLaserOverlayWindowController::cancelDemonstration() {
    previewHideTask_.cancel();
    previewHideTask_ = TaskHandle();
    isShowingColorPreview = false;
}

void MacLaserOverlayWindowController::forceHideAllForLockScreen() {
    cancelDemonstration();
    // Set before the pointer and the engines are cleared, because their visibility callbacks can
    // run syncLaserWindow, which finds no screen while this is set and so cannot show the window
    // again.
    isSuppressedForLockOrSleep = true;
    setActive(false);
    clearPenInk();
    laserTrail_.clearImmediately();
    catwhirl_.resetImmediately();
    if (laserWindow_) {
        orderOutWindow();
    }
    reportOverlayAnimating(false);
}

// Falls back to the system's main display when there is no screen or the chosen one carries no
// display ID.
std::uint32_t MacLaserOverlayWindowController::currentTargetDisplayID() {
    const auto screen = chooseActiveScreen();
    if (screen && screen->displayID) {
        return *screen->displayID;
    }
    return environment_.screens.mainDisplayID();
}

std::set<std::uint32_t> MacLaserOverlayWindowController::prepareOverlayWindowIDsForExclusion() {
    if (environment_.isOverlayCaptureAllowed && environment_.isOverlayCaptureAllowed()) {
        return {};
    }
    // Brings the window up to date before its number is read, as this call may be the one that
    // makes it.
    syncAllScreens();
    std::set<std::uint32_t> ids;
    // Only a positive number counts as a window; a negative one would turn into a large unsigned
    // ID in the cast.
    if (laserWindow_ && laserWindow_->windowNumber() > 0) {
        ids.insert(static_cast<std::uint32_t>(laserWindow_->windowNumber()));
    }
    return ids;
}

bool MacLaserOverlayWindowController::hasActiveOverlayAnimation() const {
    return state_.isActive || catwhirl_.hasVisibleEntities() || laserTrail_.hasVisibleTrail();
}

void MacLaserOverlayWindowController::setActive(bool active) {
    if (state_.isActive != active) {
        state_.isActive = active;
        redrawScene();
    }
}

void MacLaserOverlayWindowController::setNormalizedPoint(Point point) {
    if (state_.normalizedPoint != point) {
        state_.normalizedPoint = point;
        redrawScene();
    }
}

void MacLaserOverlayWindowController::setStyle(LaserPointerStyle style) {
    if (state_.style != style) {
        clearPenInk();
        state_.style = style;
        redrawScene();
    }
}

void MacLaserOverlayWindowController::clearPenInk() {
    if (!state_.trailPoints.empty()) {
        state_.trailPoints.clear();
        redrawScene();
    }
}

void MacLaserOverlayWindowController::appendPenInk(Point point) {
    state_.trailPoints.push_back(point);
    // The list grows by one point per call, so at 121 points the oldest goes and 120 remain.
    if (state_.trailPoints.size() > kMaxPenInkPoints) {
        state_.trailPoints.erase(state_.trailPoints.begin(),
                                 state_.trailPoints.end() - static_cast<std::ptrdiff_t>(kMaxPenInkPoints));
    }
    redrawScene();
}

OverlayBackdrop MacLaserOverlayWindowController::backdrop() const {
    return environment_.compositor.isCompositing() ? OverlayBackdrop::composited : OverlayBackdrop::shaped;
}

// The window must exist; callers check that first.
void MacLaserOverlayWindowController::orderOutWindow() {
    laserWindow_->orderOut();
    // A hidden window draws nothing; showing it draws a frame first.
    frameTask_.cancel();
    frameTask_ = TaskHandle();
}

void MacLaserOverlayWindowController::redrawScene() {
    // A hidden window needs no frame, and a pending one will read the state as it is when it runs,
    // so any number of changes until then share one drawing.
    if (!laserWindow_ || !laserWindow_->isVisible() || frameTask_.isActive()) {
        return;
    }
    // If the last frame was 5 ms ago the next waits about 11.7 ms; after 50 ms, or with no frame
    // yet, the delay is 0.
    const double sinceLastFrame =
        lastFrameUptime_ ? environment_.clock.uptime() - *lastFrameUptime_ : kFrameSeconds;
    const std::weak_ptr<MacLaserOverlayWindowController*> weak = lifetime_;
    frameTask_ = environment_.mainQueue.postAfter(std::max(0.0, kFrameSeconds - sinceLastFrame), [weak] {
        if (const auto self = weak.lock()) {
            (*self)->presentFrame();
        }
    });
}

void MacLaserOverlayWindowController::presentFrame() {
    // A direct call, as when the window is about to show, makes a pending frame needless. When the
    // frame task itself calls, resetting the handle lets redrawScene queue the next one.
    frameTask_.cancel();
    frameTask_ = TaskHandle();
    if (!laserWindow_) {
        return;
    }
    lastFrameUptime_ = environment_.clock.uptime();
    const Size size = laserWindow_->frame().size();
    const OverlayBackdrop shownOn = backdrop();
    const WindowShape areas = macLaserOverlayCoveredAreas(size, state_, laserTrail_, catwhirl_, shownOn);
    PixelRegion region;
    if (shownOn == OverlayBackdrop::shaped) {
        // What the last frame drew and this one does not is cut away; only the new areas need drawing.
        const PixelRegion shape = coveredPixels(areas, size);
        // The window is cut to the exact pixels, while the redraw uses the coarser blocks; cutting
        // to the blocks would leave unpainted margins covering the screen.
        region = coarsenedRegion(shape, size, kRedrawGranularity);
        laserWindow_->setShape(shape);
    } else {
        region = coveredPixels(areas, size, kRedrawGranularity);
        // Nothing is cut away here, so the pixels of the last frame must be drawn again to remove
        // what has moved or gone.
        laserWindow_->setNeedsDisplay(lastDrawnRegion_);
    }
    laserWindow_->setNeedsDisplay(region);
    // Replaced only now, since the composited branch above still needs the region of the previous
    // frame.
    lastDrawnRegion_ = std::move(region);
}

void MacLaserOverlayWindowController::backdropChanged() {
    if (!laserWindow_) {
        return;
    }
    // Only the composited case needs the cut removed here; on the shaped backdrop presentFrame
    // sets a new shape.
    if (backdrop() == OverlayBackdrop::composited) {
        laserWindow_->clearShape();
    }
    // The spotlight looks different on the other backdrop, and what lay outside the shape may be stale.
    laserWindow_->setNeedsDisplay();
    presentFrame();
}

}  // namespace zovovazi
