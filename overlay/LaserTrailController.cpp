/*
 * Turns laser positions into a fading trail. Each accepted move is cut into timed samples and
 * throws off particles that depend on the style, then makes sure a repeating main-queue timer
 * runs. Each timer step drops samples that are too old, moves the particles and removes the dead
 * ones, then reports to the drawing side through the callbacks. The timer stops itself once the
 * laser is inactive and both lists are empty, and the next accepted move starts it again. Samples
 * age by the clock, particles by a limited time step.
 */
#include "overlay/LaserTrailController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zovovazi {

namespace {

constexpr double kStepInterval = 0.016667;
constexpr double kStepLeeway = 0.001;
// Particles move by at least and at most this much time per step, so a stall does not throw them across
// the screen.
constexpr double kMinParticleDt = 0.001;
constexpr double kMaxParticleDt = 0.05;

// A move shorter than this adds nothing; slow drift adds up until it gets there.
constexpr double kMinMoveDistance = 1.2;
// Samples along a move lie about this far apart, at most this many per move.
constexpr double kSampleSpacing = 5;
// Reached at moves over 65 points; beyond 70 the spacing widens, so 140 points give samples 10
// apart.
constexpr int kMaxSamplesPerMove = 14;
// The first call of a stroke spawns as for a move of this length.
constexpr double kStrokeStartDistance = 6;

constexpr double kTwoPi = 2 * std::numbers::pi;
// Just under a full turn, so phases spread over the whole sine wave that sways the embers.
constexpr double kMaxPhase = 6.28;

constexpr RgbColor kWhite{1, 1, 1};
constexpr RgbColor kEtchSparkGold{1.0, 0.92, 0.58};
constexpr RgbColor kDarkEmber{0.18, 0.14, 0.12};
constexpr RgbColor kYellowEmber{1.0, 0.78, 0.22};
constexpr RgbColor kOrangeEmber{1.0, 0.45, 0.08};
constexpr double kDarkEmberChance = 0.28;
constexpr double kPlasmaSparkChance = 0.55;

// The whole number of value within [low, high]; low when value is not a number.
int boundedCount(double value, int low, int high) {
    // Written as a negated comparison so that a value that is not a number lands here too. Both
    // bounds are tested before the cast, because converting a double that does not fit an int is
    // undefined.
    if (!(value >= low)) {
        return low;
    }
    if (value >= high) {
        return high;
    }
    return static_cast<int>(value);
}

Point alongSegment(Point from, Point to, double fraction) {
    return Point{from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction};
}

}  // namespace

double laserTrailMaximumAge(LaserTrailStyle style) {
    switch (style) {
        case LaserTrailStyle::etch:
            return 1.45;
        case LaserTrailStyle::burn:
            return 1.2;
        case LaserTrailStyle::particles:
            return 0.1;
        case LaserTrailStyle::comet:
            return 0.42;
        case LaserTrailStyle::plasma:
            return 0.3;
    }
    // Reached only by a value outside the enumeration, which then ages like etch.
    return 1.45;
}

// Reads the settings once and starts no timer; later changes come through the public fields, and
// the first accepted laser point starts the simulation.
LaserTrailController::LaserTrailController(const Clock& clock, MainQueue& mainQueue,
                                           const UserDefaults& defaults, RandomSource& random)
    : renderTimestamp(clock.uptime()),
      isEnabled(defaults.boolean(kLaserTrailsEnabledDefaultsKey).valueOr(false)),
      style(LaserTrailStyle::loadSavedStyle(defaults)),
      colorPreset(LaserColorPreset::loadSaved(defaults)),
      clock_(clock),
      mainQueue_(mainQueue),
      random_(random),
      lifetime_(std::make_shared<LaserTrailController*>(this)) {}

LaserTrailController::~LaserTrailController() {
    simTimer_.cancel();
}

void LaserTrailController::updateLaserPoint(double normX, double normY, Size screenSize,
                                            LaserColorPreset preset, LaserPointerStyle laserStyle) {
    // An unusable size keeps the previous stage, so the position is still scaled by a valid one.
    if (isUsableStageSize(screenSize)) {
        stageSize = screenSize;
    }
    colorPreset = preset;
    if (!isEnabled || laserStyle != LaserPointerStyle::dot) {
        // A trail drawn before keeps fading with the running simulation.
        lastPoint.reset();
        laserActive = false;
        return;
    }
    const double now = clock_.uptime();
    const Point p{normX * stageSize.width, normY * stageSize.height};

    if (!lastPoint || !laserActive) {
        appendSample(p, now);
        spawnParticlesAlongSegment(p, p, kStrokeStartDistance, preset);
    } else {
        const Point from = *lastPoint;
        const double d = std::hypot(p.x - from.x, p.y - from.y);
        // lastPoint stays where it was, so the distance keeps growing from the same anchor: steps
        // of 0.5 in one direction measure 0.5, 1.0 and then 1.5, and the third is accepted. The
        // loop is still kept running.
        if (d < kMinMoveDistance) {
            laserActive = true;
            ensureLoopRunning();
            return;
        }
        // A move of 12 points gives ceil(2.4) = 3 samples, 4 points apart.
        const int n = boundedCount(std::ceil(d / kSampleSpacing), 1, kMaxSamplesPerMove);
        // Starts at 1 because the previous call already sampled the start point; the last step has
        // fraction 1 and lands on p. All samples of a move share one timestamp and so expire
        // together.
        for (int i = 1; i <= n; ++i) {
            appendSample(alongSegment(from, p, static_cast<double>(i) / n), now);
        }
        spawnParticlesAlongSegment(from, p, d, preset);
    }
    // Both are set before the loop starts, since starting it may call onVisibilityChanged, which
    // then sees the finished state.
    lastPoint = p;
    laserActive = true;
    ensureLoopRunning();
}

void LaserTrailController::appendSample(Point point, double now) {
    // This style is drawn from particles alone, so it leaves no path behind.
    if (style == LaserTrailStyle::particles) {
        return;
    }
    // Every append is followed by the trim, the first sample of a stroke too: strokes that are one move
    // long would otherwise grow the list without bound.
    samples.push_back(LaserTrailSample{point.x, point.y, now});
    if (samples.size() > kMaxLaserTrailSamples) {
        samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(kMaxLaserTrailSamples));
    }
}

void LaserTrailController::appendParticle(const LaserTrailParticle& particle) {
    // Makes room before adding: at 140 the oldest one goes, leaving 139, and the new one fills the
    // list again.
    if (particles.size() >= kMaxLaserTrailParticles) {
        particles.erase(particles.begin(),
                        particles.end() - static_cast<std::ptrdiff_t>(kMaxLaserTrailParticles - 1));
    }
    particles.push_back(particle);
}

Point LaserTrailController::scatter(Point around, double spread) {
    // Drawn in separate statements so that x always takes the earlier random number; a repeatable
    // source then gives a repeatable trail.
    const double dx = random_.uniform(-spread, spread);
    const double dy = random_.uniform(-spread, spread);
    return Point{around.x + dx, around.y + dy};
}

Point LaserTrailController::randomVelocity(double minAngle, double maxAngle, double minSpeed,
                                           double maxSpeed) {
    const double angle = random_.uniform(minAngle, maxAngle);
    const double speed = random_.uniform(minSpeed, maxSpeed);
    return Point{std::cos(angle) * speed, std::sin(angle) * speed};
}

// The distance sets how many particles appear, within limits for each style. It is passed
// separately because the first call of a stroke has equal end points but still spawns as for 6
// points.
void LaserTrailController::spawnParticlesAlongSegment(Point from, Point to, double dist,
                                                      LaserColorPreset preset) {
    RandomSource& random = random_;
    // A particle of the kind at the position with the velocity, its whole life ahead of it.
    const auto particle = [](LaserTrailParticle::Kind kind, Point at, Point velocity, double life) {
        LaserTrailParticle made;
        made.kind = kind;
        made.x = at.x;
        made.y = at.y;
        made.vx = velocity.x;
        made.vy = velocity.y;
        made.life = made.maxLife = life;
        return made;
    };

    switch (style) {
        case LaserTrailStyle::etch: {
            // Sparks thrown backwards against the motion, with an upward kick; they fall.
            const double backwards = std::atan2(to.y - from.y, to.x - from.x) + std::numbers::pi;
            // 6 points give 1 spark, 30 give 3, and from 36 on it stays at 4. With equal end
            // points atan2 yields 0, so the sparks of a stroke's start fly to the left.
            for (int i = boundedCount(dist / 9, 1, 4); i > 0; --i) {
                const Point at = scatter(to, 2);
                Point velocity = randomVelocity(backwards - 1.35, backwards + 1.35, 55, 165);
                // Subtracting kicks upwards, because y grows downwards.
                velocity.y -= random.uniform(10, 40);
                LaserTrailParticle spark =
                    particle(LaserTrailParticle::Kind::spark, at, velocity, random.uniform(0.16, 0.36));
                spark.size = random.uniform(1.8, 3.2);
                spark.color = random.coin() ? preset.baseColor() : kEtchSparkGold;
                spark.phase = random.uniform(0, kMaxPhase);
                appendParticle(spark);
            }
            break;
        }
        case LaserTrailStyle::burn: {
            // Embers that rise: a few dark ones among the glowing.
            for (int i = boundedCount(dist / 10, 1, 3); i > 0; --i) {
                // A random place along the whole move, so a fast one does not pile its embers up
                // at the end.
                const Point at = scatter(alongSegment(from, to, random.nextUnit()), 4);
                const double vx = random.uniform(-20, 20);
                const double vy = random.uniform(-78, -26);
                LaserTrailParticle ember =
                    particle(LaserTrailParticle::Kind::ember, at, {vx, vy}, random.uniform(0.45, 0.95));
                if (random.nextUnit() < kDarkEmberChance) {
                    ember.color = kDarkEmber;
                    ember.size = random.uniform(2.5, 4.2);
                } else {
                    ember.color = random.coin() ? kYellowEmber : kOrangeEmber;
                    ember.size = random.uniform(2.0, 3.8);
                }
                ember.phase = random.uniform(0, kMaxPhase);
                appendParticle(ember);
            }
            break;
        }
        case LaserTrailStyle::particles: {
            // Drifting stardust; the white and base-coloured pieces below 0.38 are stars.
            for (int i = boundedCount(dist / 5, 2, 6); i > 0; --i) {
                const Point at = scatter(alongSegment(from, to, random.nextUnit()), 5);
                const Point velocity = randomVelocity(0, kTwoPi, 14, 82);
                LaserTrailParticle dust =
                    particle(LaserTrailParticle::Kind::stardust, at, velocity, random.uniform(0.36, 0.76));
                dust.size = random.uniform(2.6, 6.2);
                const double r = random.nextUnit();
                // One number picks both colour and shape: 0.3 gives a star in the base colour, 0.5
                // a round piece in the same colour, 0.8 a round one in the pen core colour.
                dust.color = r < 0.25 ? kWhite : r < 0.65 ? preset.baseColor() : preset.penCoreColor();
                dust.isStar = r < 0.38;
                dust.phase = random.uniform(0, kMaxPhase);
                appendParticle(dust);
            }
            break;
        }
        // Drawn from the samples alone.
        case LaserTrailStyle::comet:
            break;
        case LaserTrailStyle::plasma: {
            // Now and then a white spark from the laser point.
            if (random.nextUnit() < kPlasmaSparkChance) {
                const Point velocity = randomVelocity(0, kTwoPi, 60, 140);
                LaserTrailParticle spark =
                    particle(LaserTrailParticle::Kind::spark, to, velocity, random.uniform(0.12, 0.24));
                spark.size = random.uniform(1.8, 3.0);
                spark.color = kWhite;
                appendParticle(spark);
            }
            break;
        }
    }
}

void LaserTrailController::ensureLoopRunning() {
    if (simTimer_) {
        return;
    }
    // Restarted here so that the first step does not count the time the simulation stood still.
    lastTickTime_ = clock_.uptime();
    if (onVisibilityChanged) {
        onVisibilityChanged();
    }
    // A weak reference lets a task that still fires after destruction find nothing instead of
    // using a dead object.
    const std::weak_ptr<LaserTrailController*> weak = lifetime_;
    simTimer_ = mainQueue_.scheduleRepeating(kStepInterval, kStepLeeway, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->stepSimulation();
        }
    });
}

void LaserTrailController::stepSimulation() {
    const double now = clock_.uptime();
    const double rawDt = now - lastTickTime_;
    lastTickTime_ = now;
    renderTimestamp = now;

    ageSamples(now);
    moveParticles(rawDt, now);

    // An active laser keeps the timer alive even with an empty trail, but then nothing is ticked
    // for drawing.
    if (laserActive || hasVisibleTrail()) {
        if (hasVisibleTrail() && onStepTick) {
            onStepTick();
        }
        return;
    }
    simTimer_.cancel();
    // The empty handle is what lets ensureLoopRunning start a new timer.
    simTimer_ = TaskHandle();
    if (onVisibilityChanged) {
        onVisibilityChanged();
    }
}

void LaserTrailController::ageSamples(double now) {
    if (samples.empty()) {
        return;
    }
    // Uses the current style's age for samples of an earlier style too: after a switch from etch
    // to comet, those older than 0.42 seconds go at the next step.
    const double oldestKept = now - laserTrailMaximumAge(style);
    // Samples are appended in time order, so everything before the first young enough one is
    // expired; if none is, the whole list goes.
    const auto firstKept = std::find_if(samples.begin(), samples.end(), [oldestKept](const auto& sample) {
        return sample.timestamp > oldestKept;
    });
    samples.erase(samples.begin(), firstKept);
}

void LaserTrailController::moveParticles(double rawDt, double now) {
    if (particles.empty()) {
        return;
    }
    // A stall of half a second counts as 0.05, so particles outlive it while samples do not. A
    // negative step counts as 0.001.
    const double dt = rawDt >= kMinParticleDt ? std::min(rawDt, kMaxParticleDt) : kMinParticleDt;
    using Kind = LaserTrailParticle::Kind;
    // Each particle moves on its own, so one pass that keeps the living in order does what a walk from
    // the last to the first would.
    auto kept = particles.begin();
    for (LaserTrailParticle& particle : particles) {
        particle.life -= dt;
        if (particle.life <= 0) {
            continue;
        }
        switch (particle.kind) {
            case Kind::spark:
                // Only the sideways speed is damped; the next line pulls the spark down. At the
                // longest step vx keeps 0.875 of itself and vy gains 12.
                particle.vx *= std::max(0.0, 1 - 2.5 * dt);
                particle.vy += 240 * dt;
                break;
            case Kind::ember:
                // The phase keeps embers from swaying in unison, and the falling vy makes them
                // rise ever faster.
                particle.vx += std::sin(particle.phase + 7 * now) * 36 * dt;
                particle.vy -= 18 * dt;
                break;
            case Kind::stardust: {
                // The lower bound of 0 would stop a particle rather than reverse it if the step
                // limit were raised past about 0.31 seconds.
                const double slowing = std::max(0.0, 1 - 3.2 * dt);
                particle.vx *= slowing;
                particle.vy *= slowing;
                break;
            }
        }
        // Uses the velocity just updated above.
        particle.x += particle.vx * dt;
        particle.y += particle.vy * dt;
        *kept++ = particle;
    }
    particles.erase(kept, particles.end());
}

void LaserTrailController::clearImmediately() {
    simTimer_.cancel();
    simTimer_ = TaskHandle();
    laserActive = false;
    lastPoint.reset();
    // Must be read before the lists are cleared; the callback comes last, so it finds the trail
    // already gone, and is skipped when there was nothing to hide.
    const bool wasVisible = hasVisibleTrail();
    samples.clear();
    particles.clear();
    if (wasVisible && onVisibilityChanged) {
        onVisibilityChanged();
    }
}

}  // namespace zovovazi
