/*
 * Holds the state of the stage, laser, cats and sparkles and advances it on a repeating main-queue
 * timer. updateLaserTarget stores a position, brings in a cat if none is playing and starts the
 * timer, and handleLaserOff sends that cat running. stepSimulation measures the elapsed time,
 * derives the laser's speed, ages the sparkles and then updates the departing and the active cat.
 * The timer stops itself once the laser is off and the stage is empty, and the next laser position
 * starts it again.
 */
#include "overlay/CatwhirlCatController.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zovovazi {

namespace {

constexpr double kStepIntervalSeconds = 0.016667;
constexpr double kStepLeewaySeconds = 0.001;
constexpr double kMinStepSeconds = 0.001;
constexpr double kMaxStepSeconds = 0.05;
// A step gap shorter than this is not counted in the flight diagnostics.
constexpr double kMinCountedFleeStepSeconds = 0.002;

constexpr double kWideStageWidth = 540;
constexpr double kStillLaserDistance = 2.5;
constexpr double kStillLaserSpeed = 48;
constexpr double kEntryYJitter = 30;
constexpr double kEntryFromLaserSideProbability = 0.3;

}  // namespace

// The clock, queue and random source are kept as references and must outlive the controller, while
// the defaults are read only here.
CatwhirlCatController::CatwhirlCatController(const Clock& clock, MainQueue& mainQueue,
                                             const UserDefaults& defaults, RandomSource& random)
    : isEnabled(defaults.boolean(kCatwhirlEnabledDefaultsKey).valueOr(false)),
      zoomiesMode(defaults.boolean(kCatwhirlZoomiesDefaultsKey).valueOr(false)),
      clock_(clock),
      mainQueue_(mainQueue),
      random_(random),
      lifetime_(std::make_shared<CatwhirlCatController*>(this)) {}

CatwhirlCatController::~CatwhirlCatController() {
    simTimer_.cancel();
}

double CatwhirlCatController::pixelScale() const {
    return stageSize.width >= kWideStageWidth ? 5 : 4;
}

double CatwhirlCatController::groundMin() const {
    return stageSize.width >= kWideStageWidth ? 156 : 128;
}

double CatwhirlCatController::groundMax() const {
    // The lower bound of groundMin + 10 keeps the range valid for groundClamp on low stages. At
    // 600 by 100 points the range is 156 to 166, not 156 to 82.
    return std::max(groundMin() + 10, stageSize.height - 18);
}

double CatwhirlCatController::groundClamp(double y) const {
    return std::clamp(y, groundMin(), groundMax());
}

double CatwhirlCatController::entryMargin() const {
    return 18 * pixelScale();
}

double CatwhirlCatController::zoomiesFactor() const {
    return zoomiesMode ? 1.58 : 1;
}

bool CatwhirlCatController::hasVisibleEntities() const {
    return activeCat || departingCat || !sparkles.empty();
}

void CatwhirlCatController::setStageSize(Size size) {
    if (!isUsableStageSize(size)) {
        return;
    }
    stageSize = size;
    if (activeCat) {
        activeCat->y = groundClamp(activeCat->y);
    }
}

void CatwhirlCatController::updateLaserTarget(double normX, double normY, Size screenSize, RgbColor color,
                                              LaserPointerStyle laserStyle) {
    if (isUsableStageSize(screenSize)) {
        stageSize = screenSize;
    }
    // Size, colour and style are stored even while cat mode is off, so they are current when it is
    // switched on.
    laserColor = color;
    currentLaserStyle = laserStyle;
    if (!isEnabled) {
        return;
    }

    const double x = normX * stageSize.width;
    const double y = normY * stageSize.height;
    // Has to be measured before laserX and laserY are overwritten.
    const double moved = std::hypot(x - laserX, y - laserY);
    if (!laserDetected) {
        // The first position after an absence gives no speed spike.
        prevLaserX = x;
        prevLaserY = y;
    }
    laserX = x;
    laserY = y;
    laserDetected = true;
    // Jitter of up to 2.5 points between two positions still counts as holding still.
    if (moved > kStillLaserDistance) {
        stationaryTime = 0;
    }

    if (activeCat && activeCat->mode != CatwhirlBehaviorMode::fleeing) {
        ensureLoopRunning();
        return;
    }
    // A fleeing cat keeps running off as the departing one; an earlier departing cat vanishes.
    if (activeCat) {
        departingCat = std::move(activeCat);
    }
    // A moved-from optional still holds a value, so this assignment is what replaces the old cat.
    // The laser position must be stored by now, because the entry side and height depend on it.
    activeCat = createVisitingCat(std::nullopt);
    ensureLoopRunning();
}

void CatwhirlCatController::startFleeing(CatwhirlVisitingCat& cat) const {
    // A cat exactly in the middle runs to the right. Height and velocity stay as they are, and the
    // steps of the flight carry them on.
    const int direction = cat.x >= stageSize.width / 2 ? 1 : -1;
    cat.fleeDir = direction;
    cat.facing = direction;
    cat.animState = CatwhirlAnimState::gallop;
    cat.animFrame = 0;
    cat.animTimer = 0;
    cat.mode = CatwhirlBehaviorMode::fleeing;
}

void CatwhirlCatController::handleLaserOff() {
    laserDetected = false;
    laserSpeed = 0;
    stationaryTime = 0;
    // A repeated laser-off finds the cat already fleeing and leaves its direction and the flight
    // counters alone.
    if (activeCat && activeCat->mode != CatwhirlBehaviorMode::fleeing) {
        startFleeing(*activeCat);
        currentFleeSteps = 0;
        currentFleeMaxDtMs = 0;
        lastFleeStepCount = 0;
        lastFleeMaxDtMs = 0;
        // The first step gap of the flight is measured from here, not from the step before the
        // laser went.
        lastTickTime = clock_.uptime();
    }
    if (hasVisibleEntities()) {
        ensureLoopRunning();
    }
}

void CatwhirlCatController::resetImmediately() {
    stopLoop();
    laserDetected = false;
    laserSpeed = 0;
    stationaryTime = 0;
    // Has to be read before the clearing below, after which it would be false. The callback comes
    // last and so sees the empty stage.
    const bool wasVisible = hasVisibleEntities();
    activeCat.reset();
    departingCat.reset();
    sparkles.clear();
    if (wasVisible && onVisibilityChanged) {
        onVisibilityChanged();
    }
}

int CatwhirlCatController::pickNextRandomCatIndex() {
    if (shuffledBag_.empty()) {
        const int count = static_cast<int>(CatwhirlSpriteAtlas::roster().size());
        for (int i = 0; i < count; ++i) {
            shuffledBag_.push_back(i);
        }
        // A Fisher-Yates shuffle from the top down. The roster must have at least one entry,
        // because size() - 1 is unsigned and would wrap round.
        for (std::size_t i = shuffledBag_.size() - 1; i > 0; --i) {
            std::swap(shuffledBag_[i], shuffledBag_[random_.index(i + 1)]);
        }
        // The last slot is drawn first, so a fill that would begin with the previous cat swaps it
        // with an earlier slot.
        if (shuffledBag_.size() > 1 && shuffledBag_.back() == lastRosterIdx) {
            std::swap(shuffledBag_.back(), shuffledBag_[random_.index(shuffledBag_.size() - 1)]);
        }
    }
    int picked = shuffledBag_.back();
    shuffledBag_.pop_back();
    // A repeat goes to the front, where it is drawn last in this fill, and the next index takes
    // its place. With nothing else in the bag the repeat stands.
    if (picked == lastRosterIdx && !shuffledBag_.empty()) {
        const int instead = shuffledBag_.back();
        shuffledBag_.pop_back();
        shuffledBag_.insert(shuffledBag_.begin(), picked);
        picked = instead;
    }
    lastRosterIdx = picked;
    return picked;
}

CatwhirlVisitingCat CatwhirlCatController::createVisitingCat(std::optional<bool> forcedLeft) {
    CatwhirlVisitingCat cat;
    cat.rosterIdx = pickNextRandomCatIndex();
    cat.profile = CatwhirlSpriteAtlas::roster()[static_cast<std::size_t>(cat.rosterIdx)];

    bool fromLeft = false;
    if (forcedLeft) {
        fromLeft = *forcedLeft;
    } else {
        // Most cats come from the side away from the laser.
        const double leftProbability = laserX <= stageSize.width / 2 ? kEntryFromLaserSideProbability
                                                                     : 1 - kEntryFromLaserSideProbability;
        fromLeft = random_.nextUnit() < leftProbability;
    }
    if (fromLeft) {
        // At scale 5 this is -24 - 90 = -114.
        cat.x = -24 - entryMargin();
        cat.facing = 1;
    } else {
        cat.x = stageSize.width + entryMargin() + 24;
        cat.facing = -1;
    }
    // The jitter is added after the clamp, so y may start up to 30 points outside the ground
    // range. The first moveCat pulls it in.
    cat.y = groundClamp(laserY) + random_.uniform(-kEntryYJitter, kEntryYJitter);

    cat.mode = CatwhirlBehaviorMode::chasing;
    cat.fleeDir = 1;
    cat.animState = CatwhirlAnimState::gallop;
    // Holds back the first crouch for 0.9 seconds, so the cat begins by running in.
    cat.pounceCooldown = 0.9;
    cat.blinkTimer = random_.uniform(1.8, 4.2);
    return cat;
}

void CatwhirlCatController::spawnSparkles(double x, double y, bool burst) {
    const int count = burst ? 5 : 1;
    for (int i = 0; i < count; ++i) {
        if (sparkles.size() >= kMaxSparkles) {
            // Erasing at the front keeps the list ordered from oldest to newest.
            sparkles.erase(sparkles.begin());
        }
        CatwhirlSparkle sparkle;
        sparkle.id = nextSparkleId_++;
        const double angle = random_.uniform(0, 2 * std::numbers::pi);
        const double speed = burst ? random_.uniform(35, 100) : random_.uniform(10, 35);
        sparkle.x = x + random_.uniform(-3, 3);
        sparkle.y = y + random_.uniform(-3, 3);
        sparkle.vx = speed * std::cos(angle);
        sparkle.vy = speed * std::sin(angle);
        sparkle.life = 1;
        // Life starts at 1, so burst sparkles last about 0.26 to 0.38 seconds and single ones 0.2
        // to 0.29.
        sparkle.decay = burst ? random_.uniform(2.6, 3.8) : random_.uniform(3.5, 5.0);
        sparkle.color = laserColor;
        sparkles.push_back(sparkle);
    }
}

void CatwhirlCatController::ensureLoopRunning() {
    if (simTimer_) {
        return;
    }
    // Without this the first step would take the whole idle time as its gap.
    lastTickTime = clock_.uptime();
    if (onVisibilityChanged) {
        onVisibilityChanged();
    }
    const std::weak_ptr<CatwhirlCatController*> weak = lifetime_;
    simTimer_ = mainQueue_.scheduleRepeating(kStepIntervalSeconds, kStepLeewaySeconds, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->stepSimulation();
        }
    });
}

void CatwhirlCatController::stopLoop() {
    simTimer_.cancel();
    // The empty handle is what ensureLoopRunning reads as a stopped loop.
    simTimer_ = TaskHandle();
}

void CatwhirlCatController::stepSimulation() {
    const double now = clock_.uptime();
    const double rawDt = std::max(0.0, now - lastTickTime);
    lastTickTime = now;

    const bool activeFleeing = activeCat && activeCat->mode == CatwhirlBehaviorMode::fleeing;
    const bool departingFleeing = departingCat && departingCat->mode == CatwhirlBehaviorMode::fleeing;
    if (!laserDetected && (activeFleeing || departingFleeing)) {
        if (rawDt >= kMinCountedFleeStepSeconds) {
            ++currentFleeSteps;
            currentFleeMaxDtMs = std::max(currentFleeMaxDtMs, rawDt * 1000);
        }
        lastFleeStepCount = currentFleeSteps;
        lastFleeMaxDtMs = std::round(currentFleeMaxDtMs * 10) / 10;
    }

    // The lower limit keeps the division by dt below from blowing up, and the upper one keeps cats
    // from leaping across the stage after a stall.
    const double dt = std::clamp(rawDt, kMinStepSeconds, kMaxStepSeconds);

    const double distance = std::hypot(laserX - prevLaserX, laserY - prevLaserY);
    // Mixes 28 % of the new speed into the old one. A move of 10 points in 1/60 second is 600 raw
    // and gives 168 from rest. When the laser then stops, 121, 87, 63 and 45 follow, so it counts
    // as still on the fourth step.
    laserSpeed = 0.28 * distance / dt + 0.72 * laserSpeed;
    prevLaserX = laserX;
    prevLaserY = laserY;

    if (laserDetected && laserSpeed < kStillLaserSpeed) {
        stationaryTime += dt;
    } else {
        stationaryTime = 0;
    }

    // Walking backwards lets an entry be erased without skipping the one after it.
    for (std::size_t i = sparkles.size(); i-- > 0;) {
        CatwhirlSparkle& sparkle = sparkles[i];
        sparkle.x += sparkle.vx * dt;
        sparkle.y += sparkle.vy * dt;
        sparkle.life -= sparkle.decay * dt;
        if (sparkle.life <= 0) {
            sparkles.erase(sparkles.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    if (departingCat && !updateSingleCat(*departingCat, dt, false)) {
        departingCat.reset();
    }
    // Switching isEnabled off during a visit also makes the cat flee at its next step.
    if (activeCat && !updateSingleCat(*activeCat, dt, laserDetected && isEnabled)) {
        activeCat.reset();
    }

    // While a laser is detected the timer keeps running, even with nothing on stage.
    if (laserDetected || hasVisibleEntities()) {
        if (hasVisibleEntities() && onStepTick) {
            onStepTick();
        }
        return;
    }
    // Stopped before the callback, so a listener that starts the loop again gets a fresh timer.
    stopLoop();
    if (onVisibilityChanged) {
        onVisibilityChanged();
    }
}

}  // namespace zovovazi
