#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "overlay/CatwhirlSpriteAtlas.h"
#include "overlay/LaserStyles.h"
#include "overlay/StageGeometry.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/RandomSource.h"
#include "platform/UserDefaults.h"

namespace zovovazi {

inline constexpr std::string_view kCatwhirlEnabledDefaultsKey = "zovovazi.catwhirlEnabled";
inline constexpr std::string_view kCatwhirlZoomiesDefaultsKey = "zovovazi.catwhirlZoomies";

// The platform's red: the sparkles' colour until the first laser position brings the preset's.
inline constexpr RgbColor kCatwhirlDefaultLaserColor{1.0, 0.23, 0.19};

enum class CatwhirlBehaviorMode { chasing, crouching, pouncing, fleeing };

// One cat on stage, in stage points (origin top-left, y downwards).
struct CatwhirlVisitingCat {
    // Index into the roster, 0 to 8, and a copy of that entry.
    int rosterIdx = 0;
    CatwhirlCatProfile profile;
    // Horizontal centre and feet line (the bottom of the sprite).
    double x = 0;
    double y = 0;
    // Points per second.
    double vx = 0;
    double vy = 0;
    // Height above the feet line during a pounce, and its vertical speed (up positive).
    double jumpZ = 0;
    double jumpVZ = 0;
    // +1 faces right.
    int facing = 1;
    CatwhirlBehaviorMode mode = CatwhirlBehaviorMode::chasing;
    int fleeDir = 1;
    CatwhirlAnimState animState = CatwhirlAnimState::gallop;
    int animFrame = 0;
    // One frame per whole unit.
    double animTimer = 0;
    // Seconds left before a pounce.
    double crouchTimer = 0;
    // No new crouch until it is at most 0.
    double pounceCooldown = 0;
    // Seconds to the next blink, and what is left of the current one.
    double blinkTimer = 0;
    double blinkDuration = 0;
    // No swat sparkle until it is at most 0.
    double swatSparkleCooldown = 0;
    // Position and direction on the orbit around a spotlight; the angle is valid once initialised.
    bool spotlightOrbitInitialized = false;
    double spotlightOrbitAngle = 0;
    double spotlightOrbitDir = 1;
};

// A short-lived spark thrown off where a cat plays with the dot.
struct CatwhirlSparkle {
    // Unique within its controller.
    std::uint64_t id = 0;
    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
    // Starts at 1; the sparkle is gone once it reaches 0.
    double life = 1;
    // Life lost per second.
    double decay = 0;
    RgbColor color;
};

// The cat companion: with cat mode on, a cat from the roster comes on stage with the laser, plays with it and
// runs off when it goes. A 60 Hz main-queue timer runs the simulation while a laser is detected or anything
// is on stage. Main thread only.
class CatwhirlCatController {
  public:
    // At most this many sparkles exist; a new one beyond it removes the oldest.
    static constexpr std::size_t kMaxSparkles = 37;

    // Reads cat mode and zoomies from the settings, once; a missing value reads as off.
    CatwhirlCatController(const Clock& clock, MainQueue& mainQueue, const UserDefaults& defaults,
                          RandomSource& random);
    // Cancels the timer; calls nothing.
    ~CatwhirlCatController();
    CatwhirlCatController(const CatwhirlCatController&) = delete;
    CatwhirlCatController& operator=(const CatwhirlCatController&) = delete;

    // The cat that plays with the laser, and an earlier one still running off stage.
    std::optional<CatwhirlVisitingCat> activeCat;
    std::optional<CatwhirlVisitingCat> departingCat;
    // Oldest first.
    std::vector<CatwhirlSparkle> sparkles;

    bool isEnabled = false;
    // Speeds the cats up; never changes after start-up.
    bool zoomiesMode = false;

    // Told when the simulation starts or stops or a reset clears visible cats.
    std::function<void()> onVisibilityChanged;
    // Told after each simulation step that leaves something visible.
    std::function<void()> onStepTick;

    Size stageSize = kDefaultStageSize;
    // A laser position arrived since the last laser-off.
    bool laserDetected = false;
    LaserPointerStyle currentLaserStyle = LaserPointerStyle::dot;
    // The laser and its position at the previous step, in stage points.
    double laserX = 720;
    double laserY = 450;
    double prevLaserX = 720;
    double prevLaserY = 450;
    // Smoothed, points per second.
    double laserSpeed = 0;
    // Seconds the laser has been nearly still.
    double stationaryTime = 0;
    // The sparkles' colour, from every laser position.
    RgbColor laserColor = kCatwhirlDefaultLaserColor;
    // Roster index of the last cat that came on stage.
    int lastRosterIdx = -1;
    // System uptime of the last step.
    double lastTickTime = 0;
    // Steps of the current or last flight and its largest step gap in ms to one decimal (diagnostics).
    int lastFleeStepCount = 0;
    double lastFleeMaxDtMs = 0;
    // The running count and gap of the current flight.
    int currentFleeSteps = 0;
    double currentFleeMaxDtMs = 0;

    // A cat or a sparkle is on stage.
    bool hasVisibleEntities() const;

    // Takes the size when both sides exceed 10 points; the active cat then keeps to the new ground.
    void setStageSize(Size size);
    // One laser position (normalised) with the active screen's size, the preset's colour and the style.
    void updateLaserTarget(double normX, double normY, Size screenSize, RgbColor color,
                           LaserPointerStyle laserStyle);
    // The laser went away: the active cat runs off stage.
    void handleLaserOff();
    // Stops the timer and removes every cat and sparkle at once.
    void resetImmediately();

    // A new cat at a stage edge; forcedLeft chooses the side, otherwise it depends on the laser.
    CatwhirlVisitingCat createVisitingCat(std::optional<bool> forcedLeft);
    // The next roster index from a shuffled bag: every cat once per fill, never the same cat twice in a row.
    int pickNextRandomCatIndex();
    // A burst of five sparkles, or one, around (x, y).
    void spawnSparkles(double x, double y, bool burst);

    // Starts the timer unless it runs.
    void ensureLoopRunning();
    // One step of the simulation.
    void stepSimulation();

    // Updates one cat for a step of dt seconds; false once it has left the stage.
    bool updateSingleCat(CatwhirlVisitingCat& cat, double dt, bool canChaseLaser);
    // Keeps the cat's body box at least 148 points from the laser.
    void enforceSpotlightKeepOut(CatwhirlVisitingCat& cat) const;

    // Quantities of the current stage.
    // Size of one sprite pixel in points.
    double pixelScale() const;
    // Lowest and highest feet line.
    double groundMin() const;
    double groundMax() const;
    // A feet line pulled into [groundMin, groundMax].
    double groundClamp(double y) const;
    // How far outside the stage a cat starts.
    double entryMargin() const;
    // 1.58 with zoomies, else 1.
    double zoomiesFactor() const;

  private:
    using Lifetime = std::shared_ptr<CatwhirlCatController*>;

    // The cat runs off towards the nearer side of the stage.
    void startFleeing(CatwhirlVisitingCat& cat) const;
    // The parts of a step for a cat that may play with the dot or the pen, by mode; dx is the laser's
    // horizontal offset from the cat, dist the distance from its mouth to the dot's ground point (laserX,
    // targetY).
    void crouch(CatwhirlVisitingCat& cat, double dt, double dx, double dist, double targetY);
    void pounce(CatwhirlVisitingCat& cat, double dt);
    void chase(CatwhirlVisitingCat& cat, double dt, double dx, double dist, double targetY, bool blinking);
    void playWithTheDot(CatwhirlVisitingCat& cat, double dt, bool swat, bool blinking);
    void runAfterTheDot(CatwhirlVisitingCat& cat, double dt, double dist, double targetY, bool blinking);
    // The step of a cat circling a spotlight outside its lit disc.
    void orbitSpotlight(CatwhirlVisitingCat& cat, double dt);
    // Adds the velocity times dt to the position and keeps the feet on the ground.
    void moveCat(CatwhirlVisitingCat& cat, double dt) const;
    void stopLoop();

    const Clock& clock_;
    MainQueue& mainQueue_;
    RandomSource& random_;
    // Roster indices still to be drawn; the next is the last.
    std::vector<int> shuffledBag_;
    TaskHandle simTimer_;
    std::uint64_t nextSparkleId_ = 0;
    // The timer's task holds this weakly and does nothing once the controller is gone.
    Lifetime lifetime_;
};

}  // namespace zovovazi
