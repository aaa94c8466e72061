#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "overlay/LaserTrailController.h"

namespace zovovazi {

// Where the trail's drawing goes: its painting and the overlay's covered areas both follow these.

// Two samples further apart than this belong to different strokes: no ribbon joins them.
inline constexpr double kLaserTrailGapDistance = 160;
// A segment this faded or more is not drawn.
inline constexpr double kLaserTrailMinSegmentLife = 0.01;
// A particle's fade never divides by less than this.
inline constexpr double kLaserTrailMinParticleMaxLife = 0.01;
// A spark's streak reaches back along its velocity for this long.
inline constexpr double kLaserTrailSparkStreakSeconds = 0.024;

inline bool isLaserTrailGap(const LaserTrailSample& a, const LaserTrailSample& b) {
    return std::hypot(b.x - a.x, b.y - a.y) > kLaserTrailGapDistance;
}

// Calls draw(a, b, age, life, index) for each pair of consecutive samples, older a and newer b, that is
// neither a gap nor faded out at the time now; age is b's, life falls from 1 to 0 over the maximum age, and
// index is b's position.
template <typename Draw>
void forEachDrawnLaserTrailSegment(const std::vector<LaserTrailSample>& samples, double now, double maxAge,
                                   Draw draw) {
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const LaserTrailSample& a = samples[i - 1];
        const LaserTrailSample& b = samples[i];
        if (isLaserTrailGap(a, b)) {
            continue;
        }
        const double age = std::max(0.0, now - b.timestamp);
        const double life = std::min(1.0, 1 - age / maxAge);
        if (!(life > kLaserTrailMinSegmentLife)) {
            continue;
        }
        draw(a, b, age, life, i);
    }
}

// How much of its life the particle has left, 0 to 1.
inline double laserTrailParticleFade(const LaserTrailParticle& particle) {
    return std::clamp(particle.life / std::max(particle.maxLife, kLaserTrailMinParticleMaxLife), 0.0, 1.0);
}

// The radius of an ember's disc.
inline double laserTrailEmberRadius(const LaserTrailParticle& particle) {
    return (laserTrailParticleFade(particle) * 0.45 + 0.55) * particle.size;
}

// The radius of a piece of stardust; its halo reaches this much further out, past the tips of its star.
inline double laserTrailStardustRadius(const LaserTrailParticle& particle) {
    return (laserTrailParticleFade(particle) * 0.55 + 0.45) * particle.size;
}
inline constexpr double kLaserTrailStardustHaloScale = 1.8;

// The far end of a spark's streak, behind it along its velocity.
inline Point laserTrailSparkTail(const LaserTrailParticle& particle) {
    return Point{particle.x - particle.vx * kLaserTrailSparkStreakSeconds,
                 particle.y - particle.vy * kLaserTrailSparkStreakSeconds};
}

}  // namespace zovovazi
