#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "overlay/LaserStyles.h"
#include "overlay/StageGeometry.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/RandomSource.h"
#include "platform/UserDefaults.h"

namespace zovovazi {

inline constexpr std::string_view kLaserTrailsEnabledDefaultsKey = "zovovazi.laserTrailsEnabled";

// The trail keeps at most this many samples and particles.
inline constexpr std::size_t kMaxLaserTrailSamples = 260;
inline constexpr std::size_t kMaxLaserTrailParticles = 140;

// One point of the trail's path, in stage points, taken at the given uptime in seconds.
struct LaserTrailSample {
    double x = 0;
    double y = 0;
    double timestamp = 0;

    friend bool operator==(const LaserTrailSample&, const LaserTrailSample&) = default;
};

// A small moving piece thrown off by a laser move. Position in stage points, velocity in points per second
// (y grows downwards), life in seconds.
struct LaserTrailParticle {
    enum class Kind { spark, ember, stardust };

    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
    double size = 0;
    double life = 0;
    double maxLife = 0;
    RgbColor color;
    bool isStar = false;
    Kind kind = Kind::spark;
    // 0 to 6.28: the particle's own offset of its sway and twinkle.
    double phase = 0;

    friend bool operator==(const LaserTrailParticle&, const LaserTrailParticle&) = default;
};

// The seconds a sample of the style stays on the trail.
double laserTrailMaximumAge(LaserTrailStyle style);

// The trail behind the dot pointer: timed samples along the laser's path and particles thrown off by each
// move. While anything of it is alive it steps itself at about 60 Hz on the main queue, ageing and moving
// everything, and stops once the laser is off and nothing is left. Main thread only.
class LaserTrailController {
  public:
    LaserTrailController(const Clock& clock, MainQueue& mainQueue, const UserDefaults& defaults,
                         RandomSource& random);
    // Stops the simulation; no callback is called.
    ~LaserTrailController();
    LaserTrailController(const LaserTrailController&) = delete;
    LaserTrailController& operator=(const LaserTrailController&) = delete;

    // The path, oldest first, and the live particles, oldest first.
    std::vector<LaserTrailSample> samples;
    std::vector<LaserTrailParticle> particles;
    // Uptime of the last step: the drawing ages everything against it.
    double renderTimestamp = 0;

    bool isEnabled = false;
    LaserTrailStyle style = LaserTrailStyle::etch;
    // Colour of new particles and of the ribbons.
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
    void updateLaserPoint(double normX, double normY, Size screenSize, LaserColorPreset preset,
                          LaserPointerStyle laserStyle);
    // Removes the whole trail at once and stops the simulation.
    void clearImmediately();
    // Starts the simulation unless it runs.
    void ensureLoopRunning();
    // One simulation step: ages the samples, moves the particles, and stops the simulation once the laser
    // is off and nothing is left.
    void stepSimulation();

    bool hasVisibleTrail() const { return !samples.empty() || !particles.empty(); }

  private:
    void appendSample(Point point, double now);
    void spawnParticlesAlongSegment(Point from, Point to, double dist, LaserColorPreset preset);
    // A random point within spread of the given one on both axes.
    Point scatter(Point around, double spread);
    // A velocity at a random angle and a random speed, each within its range.
    Point randomVelocity(double minAngle, double maxAngle, double minSpeed, double maxSpeed);
    void appendParticle(const LaserTrailParticle& particle);
    void ageSamples(double now);
    void moveParticles(double rawDt, double now);

    const Clock& clock_;
    MainQueue& mainQueue_;
    RandomSource& random_;
    TaskHandle simTimer_;
    double lastTickTime_ = 0;
    // The timer's task holds this weakly and does nothing once the engine is gone.
    std::shared_ptr<LaserTrailController*> lifetime_;
};

}  // namespace zovovazi
