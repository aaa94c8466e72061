/*
 * Moves one cat through one time step: where it goes, which animation frame it shows and what it
 * does next. updateSingleCat runs the cat's timers down and then takes one path: flight when the
 * laser may not be chased, an orbit when the style is spotlight, otherwise the method for the
 * cat's mode. Modes go from chasing to crouching to pouncing and back to chasing, while fleeing
 * has no way back and ends with the result false. The laser's position, speed and still time are
 * read here but set by the controller's other methods.
 */
#include <algorithm>
#include <cmath>

#include "overlay/CatwhirlCatController.h"

namespace zovovazi {

namespace {

constexpr double kBlinkSeconds = 0.14;
constexpr int kSitFrames = 2;
constexpr int kSwatFrames = 3;
constexpr int kGallopFrames = 4;
constexpr int kCrouchFrames = 2;

// Flight off the stage.
constexpr double kFleeSpeed = 490;
constexpr double kFleeSteerGain = 11;
constexpr double kFleeVerticalDamping = 8;
constexpr double kFleeGravity = 1500;
constexpr double kFleeFrameRate = 15;

// Crouch and pounce.
constexpr double kCrouchSeconds = 0.4;
constexpr double kCrouchDamping = 14;
constexpr double kCrouchFrameRate = 12;
// Wider than the 78 to 235 points that start a crouch, so a distance wavering at a limit does not
// flip the cat between modes. At 240 points a crouch goes on but none begins.
constexpr double kCrouchGiveUpFar = 290;
constexpr double kCrouchGiveUpNear = 34;
constexpr double kCrouchMinDistance = 78;
constexpr double kCrouchMaxDistance = 235;
constexpr double kCrouchStillSeconds = 0.24;
constexpr double kStageEdgeKeepAway = 40;
// Duration, lift and gravity belong together: a rise at 256.5 against 1350 is back at its start
// height after 2 · 256.5 / 1350 = 0.38 seconds. Changing one alone makes the cat land before or
// beyond the point it aimed at.
constexpr double kPounceSeconds = 0.38;
constexpr double kPounceLiftSpeed = 256.5;
constexpr double kPounceGravity = 1350;
constexpr double kPounceFallingSpeed = -40;
constexpr double kLandingDamping = 0.35;
constexpr double kPounceCooldownSeconds = 1.15;
constexpr double kLandedOnTheDot = 42;

// Play: swat and sit.
constexpr double kPlayDistance = 48;
constexpr double kSwatDistance = 38;
constexpr double kPlayDamping = 12;
constexpr double kSwatFrameRate = 8.5;
constexpr double kSwatSparkleCooldownSeconds = 0.42;
constexpr double kSitFrameRate = 2.6;
constexpr double kFastLaserSpeed = 250;

// Run after the dot.
constexpr double kRunSpeed = 380;
constexpr double kRunVerticalShare = 0.82;
constexpr double kRunSteerGain = 10;
constexpr double kRunFullSpeedDistance = 65;
constexpr double kRunSitSpeed = 38;

// Spotlight orbit.
constexpr double kOrbitClearance = 184;
constexpr double kOrbitResyncDistance = 220;
constexpr double kOrbitAdvanceDistance = 140;
constexpr double kOrbitAngularSpeed = 1.95;
constexpr double kOrbitEdgeInset = 8;
constexpr double kOrbitSpeed = 395;
constexpr double kOrbitSteerGain = 11;
constexpr double kOrbitFullSpeedDistance = 45;
constexpr double kOrbitMinSpeedShare = 0.55;
constexpr double kKeepOutDistance = 148;
constexpr double kTiny = 0.001;

int signOf(double value) {
    return value < 0 ? -1 : 1;
}

void damp(CatwhirlVisitingCat& cat, double dt, double k) {
    // The floor of 0 keeps a large dt · k from reversing the velocity. With dt 0.05 and k 14 the
    // factor is 0.3.
    const double factor = std::max(0.0, 1 - dt * k);
    cat.vx *= factor;
    cat.vy *= factor;
}

// Moves v towards target by the share min(1, dt · gain) of the difference.
double steer(double v, double target, double dt, double gain) {
    return v + std::min(1.0, dt * gain) * (target - v);
}

void steer(CatwhirlVisitingCat& cat, double targetVx, double targetVy, double dt, double gain) {
    cat.vx = steer(cat.vx, targetVx, dt, gain);
    cat.vy = steer(cat.vy, targetVy, dt, gain);
}

// Adds rate · dt to the frame timer and, once it reaches 1, moves on by one frame, modulo frames; true when
// the frame moved on.
bool advanceFrames(CatwhirlVisitingCat& cat, double dt, double rate, int frames) {
    cat.animTimer += rate * dt;
    if (cat.animTimer < 1) {
        return false;
    }
    // Keeping the remainder instead of zeroing the timer holds the average rate. At rate 15 and
    // steps of 1/60 second, a frame lasts four calls.
    cat.animTimer -= 1;
    cat.animFrame = (cat.animFrame + 1) % frames;
    return true;
}

void sitPose(CatwhirlVisitingCat& cat, bool blinking) {
    cat.animState = blinking ? CatwhirlAnimState::sitBlink : CatwhirlAnimState::sitIdle;
}

double speedOf(const CatwhirlVisitingCat& cat) {
    return std::hypot(cat.vx, cat.vy);
}

}  // namespace

void CatwhirlCatController::moveCat(CatwhirlVisitingCat& cat, double dt) const {
    cat.x += cat.vx * dt;
    // Only y is limited, because cats start beyond the side edges and must be able to cross them.
    cat.y = groundClamp(cat.y + cat.vy * dt);
}

bool CatwhirlCatController::updateSingleCat(CatwhirlVisitingCat& cat, double dt, bool canChaseLaser) {
    const double z = zoomiesFactor();

    if (cat.pounceCooldown > 0) {
        cat.pounceCooldown -= dt;
    }
    if (cat.swatSparkleCooldown > 0) {
        cat.swatSparkleCooldown -= dt;
    }

    if (cat.blinkDuration > 0) {
        cat.blinkDuration -= dt;
    } else {
        // The wait runs only between blinks. The next wait is drawn as a blink starts and begins
        // to count once that blink is over.
        cat.blinkTimer -= dt;
        if (cat.blinkTimer <= 0) {
            cat.blinkDuration = kBlinkSeconds;
            cat.blinkTimer = random_.uniform(2.2, 5.2);
        }
    }
    const bool blinking = cat.blinkDuration > 0;

    // The mode test lets startFleeing run once per flight. Without it the direction would be
    // chosen again and the gallop restarted on every step.
    if (!canChaseLaser && cat.mode != CatwhirlBehaviorMode::fleeing) {
        startFleeing(cat);
    }

    if (cat.mode == CatwhirlBehaviorMode::fleeing) {
        // A cat caught in mid-pounce still has height, so it falls to the ground while it runs.
        if (cat.jumpZ > 0) {
            cat.jumpVZ -= kFleeGravity * dt;
            cat.jumpZ = std::max(0.0, cat.jumpZ + cat.jumpVZ * dt);
        }
        cat.vx = steer(cat.vx, cat.fleeDir * z * kFleeSpeed, dt, kFleeSteerGain);
        cat.vy *= std::max(0.0, 1 - kFleeVerticalDamping * dt);
        cat.x += cat.vx * dt;
        cat.y += cat.vy * dt;
        cat.facing = cat.fleeDir;
        cat.animState = CatwhirlAnimState::gallop;
        advanceFrames(cat, dt, kFleeFrameRate * z, kGallopFrames);
        // The cat counts as gone only when its centre is this far past an edge, so that the sprite
        // does not vanish in view. Both edges are tested whatever the flight direction.
        const double margin = pixelScale() * CatwhirlSpriteAtlas::kFrameWidth * 0.65 + 24;
        return cat.x >= -margin && cat.x <= stageSize.width + margin;
    }

    // This comes before the switch on the mode, so orbitSpotlight itself has to end a crouch or
    // pounce that was under way.
    if (currentLaserStyle == LaserPointerStyle::spotlight) {
        orbitSpotlight(cat, dt);
        return true;
    }

    // Forgetting the orbit here makes the next spotlight start from where the cat then stands.
    cat.spotlightOrbitInitialized = false;
    const double s = pixelScale();
    const double mouthX = cat.x + s * 10 * cat.facing;
    // A laser above the ground range is followed along its upper limit. On a stage 1440 wide,
    // laserY 50 becomes 156 + 10 = 166.
    const double targetY = groundClamp(laserY) + 2 * s;
    const double dx = laserX - cat.x;
    const double dist = std::hypot(laserX - mouthX, targetY - cat.y);

    switch (cat.mode) {
        case CatwhirlBehaviorMode::crouching:
            crouch(cat, dt, dx, dist, targetY);
            break;
        case CatwhirlBehaviorMode::pouncing:
            pounce(cat, dt);
            break;
        case CatwhirlBehaviorMode::chasing:
            chase(cat, dt, dx, dist, targetY, blinking);
            break;
        case CatwhirlBehaviorMode::fleeing:
            break;
    }
    return true;
}

void CatwhirlCatController::crouch(CatwhirlVisitingCat& cat, double dt, double dx, double dist,
                                   double targetY) {
    const double z = zoomiesFactor();
    damp(cat, dt, kCrouchDamping);
    moveCat(cat, dt);
    if (std::abs(dx) > 10) {
        cat.facing = signOf(dx);
    }
    // Giving up leaves pounceCooldown alone, so chase may start a new crouch as soon as its
    // conditions hold again.
    if (dist > kCrouchGiveUpFar || dist < kCrouchGiveUpNear) {
        cat.mode = CatwhirlBehaviorMode::chasing;
        return;
    }
    cat.animState = CatwhirlAnimState::crouchWiggle;
    advanceFrames(cat, dt, kCrouchFrameRate * z, kCrouchFrames);
    // Zoomies shorten the wait as well: 0.4 seconds at factor 1.58 pass in about 0.25.
    cat.crouchTimer -= z * dt;
    if (cat.crouchTimer > 0) {
        return;
    }
    // The landing keeps off the stage edges; a stage too narrow for that gets its middle.
    const double w = stageSize.width;
    // The centre aims nine sprite pixels short because the mouth is ten ahead of it. At scale 5,
    // facing right with the laser at 700, the centre aims for 655 and the mouth arrives at 705.
    const double aim = laserX - 9 * pixelScale() * cat.facing;
    // std::clamp needs its lower bound not to exceed the upper one, which fails for a stage
    // narrower than 80 points.
    const double landingX =
        w < 2 * kStageEdgeKeepAway ? w / 2 : std::clamp(aim, kStageEdgeKeepAway, w - kStageEdgeKeepAway);
    // The leap is not steered or damped, so this one velocity has to cover the whole way: 190
    // points in 0.38 seconds give 500 points per second.
    cat.vx = (landingX - cat.x) / kPounceSeconds;
    cat.vy = (targetY - cat.y) / kPounceSeconds;
    cat.jumpZ = 1;
    cat.jumpVZ = kPounceLiftSpeed;
    cat.mode = CatwhirlBehaviorMode::pouncing;
    cat.animState = CatwhirlAnimState::pounceLeap;
    cat.animFrame = 0;
}

void CatwhirlCatController::pounce(CatwhirlVisitingCat& cat, double dt) {
    moveCat(cat, dt);
    cat.jumpVZ -= kPounceGravity * dt;
    cat.jumpZ += cat.jumpVZ * dt;
    cat.animState = CatwhirlAnimState::pounceLeap;
    // The second frame shows once the cat falls at 40 points per second or more, about 0.22
    // seconds after take-off.
    cat.animFrame = cat.jumpVZ <= kPounceFallingSpeed ? 1 : 0;
    if (cat.jumpZ > 0) {
        return;
    }
    cat.jumpZ = 0;
    cat.jumpVZ = 0;
    cat.vx *= kLandingDamping;
    cat.vy *= kLandingDamping;
    cat.mode = CatwhirlBehaviorMode::chasing;
    // The cooldown counts from the landing, not from the take-off.
    cat.pounceCooldown = kPounceCooldownSeconds;
    const double mouthX = cat.x + pixelScale() * 10 * cat.facing;
    // This measures to the real laserY, not to the ground target, so a dot well above the ground
    // range brings no burst.
    if (std::hypot(laserX - mouthX, laserY - cat.y) < kLandedOnTheDot) {
        spawnSparkles(laserX, laserY, true);
    }
}

void CatwhirlCatController::chase(CatwhirlVisitingCat& cat, double dt, double dx, double dist, double targetY,
                                  bool blinking) {
    const double s = pixelScale();
    const double w = stageSize.width;
    if (std::abs(dx) > 14) {
        cat.facing = signOf(dx);
    }
    // A crouch needs a cat clear of the edges, an expired cooldown, a middling distance and a
    // laser held still, so that the dot is likely to be there when the leap ends.
    if (cat.x > kStageEdgeKeepAway && cat.x < w - kStageEdgeKeepAway && cat.pounceCooldown <= 0 &&
        dist >= kCrouchMinDistance && dist <= kCrouchMaxDistance && stationaryTime > kCrouchStillSeconds) {
        cat.mode = CatwhirlBehaviorMode::crouching;
        cat.crouchTimer = kCrouchSeconds;
        cat.animState = CatwhirlAnimState::crouchWiggle;
        cat.animFrame = 0;
        cat.animTimer = 0;
        return;
    }
    const double above = cat.y - laserY;
    // Hovering means the dot is over the cat, within 65 points sideways at scale 5. It then swats
    // at heights between 30 and 140 points above the feet, even where dist is too large for play.
    const bool hovering = std::abs(dx) < 13 * s && above > 6 * s;
    bool play = false;
    bool swat = false;
    if (hovering && above < 28 * s) {
        play = true;
        swat = true;
    } else if (dist < kPlayDistance) {
        play = true;
        swat = dist < kSwatDistance;
    }
    // A laser at 250 points per second or faster sets the cat running, even from close by.
    if (play && laserSpeed < kFastLaserSpeed) {
        playWithTheDot(cat, dt, swat, blinking);
    } else {
        runAfterTheDot(cat, dt, dist, targetY, blinking);
    }
}

void CatwhirlCatController::playWithTheDot(CatwhirlVisitingCat& cat, double dt, bool swat, bool blinking) {
    damp(cat, dt, kPlayDamping);
    moveCat(cat, dt);
    if (!swat) {
        sitPose(cat, blinking);
        advanceFrames(cat, dt, kSitFrameRate, kSitFrames);
        return;
    }
    cat.animState = CatwhirlAnimState::pawSwat;
    // advanceFrames has to come first, since it moves the frame that is tested next. A sparkle can
    // only appear on the step that enters frame 1. A swat cycle takes 3 / 8.5 = 0.35 seconds, so
    // with a cooldown of 0.42 every second cycle of unbroken swatting gives one.
    if (advanceFrames(cat, dt, kSwatFrameRate * zoomiesFactor(), kSwatFrames) && cat.animFrame == 1 &&
        cat.swatSparkleCooldown <= 0) {
        cat.swatSparkleCooldown = kSwatSparkleCooldownSeconds;
        spawnSparkles(laserX, laserY, false);
    }
}

void CatwhirlCatController::runAfterTheDot(CatwhirlVisitingCat& cat, double dt, double dist, double targetY,
                                           bool blinking) {
    const double z = zoomiesFactor();
    const double mouthX = cat.x + pixelScale() * 10 * cat.facing;
    const double heading = std::atan2(targetY - cat.y, laserX - mouthX);
    // Within 65 points the target speed shrinks with the distance, which brakes the cat instead of
    // letting it shoot past. At 26 points the share is 0.4, or 152 points per second without
    // zoomies.
    const double share = std::min(1.0, dist / kRunFullSpeedDistance);
    steer(cat, share * std::cos(heading) * z * kRunSpeed,
          share * kRunVerticalShare * std::sin(heading) * z * kRunSpeed, dt, kRunSteerGain);
    moveCat(cat, dt);
    const double speed = speedOf(cat);
    if (speed <= kRunSitSpeed) {
        sitPose(cat, blinking);
        cat.animFrame = 0;
        return;
    }
    cat.animState = CatwhirlAnimState::gallop;
    // The legs follow the real speed within limits: 380 points per second give 13.6 frames per
    // second.
    advanceFrames(cat, dt, std::clamp(speed / 28, 8.0, 18.0), kGallopFrames);
}

void CatwhirlCatController::orbitSpotlight(CatwhirlVisitingCat& cat, double dt) {
    const double z = zoomiesFactor();
    const double s = pixelScale();
    // The orbit does not move jumpZ, so a cat in mid-leap is put down here or it would stay in the
    // air.
    if (cat.mode == CatwhirlBehaviorMode::crouching || cat.mode == CatwhirlBehaviorMode::pouncing) {
        cat.mode = CatwhirlBehaviorMode::chasing;
        cat.jumpZ = 0;
        cat.jumpVZ = 0;
    }
    const double rx = 16 * s;
    const double ry = 12.5 * s;
    const double radiusX = rx + kOrbitClearance;
    const double radiusY = ry + kOrbitClearance;
    // The orbit is followed by the centre of the body box, which lies ry above the feet line in
    // cat.y.
    const double centreY = cat.y - ry;
    const auto orbitPoint = [&](double angle) {
        return Point{laserX + radiusX * std::cos(angle), laserY + radiusY * std::sin(angle)};
    };
    const auto distanceTo = [&](const Point& p) { return std::hypot(cat.x - p.x, centreY - p.y); };

    // Dividing by the radii turns the direction into the ellipse's own parameter, so
    // orbitPoint(current) lies on the line from the laser through the cat.
    const double current = std::atan2((centreY - laserY) / radiusY, (cat.x - laserX) / radiusX);
    if (!cat.spotlightOrbitInitialized) {
        cat.spotlightOrbitAngle = current;
        // Picks the direction that carries the cat the way it already faces. Below the laser the
        // sine is 1, so a cat facing right gets -1, and the falling angle moves the point to the
        // right.
        cat.spotlightOrbitDir = -cat.facing * std::sin(current) >= 0 ? 1 : -1;
        cat.spotlightOrbitInitialized = true;
    }
    double angle = cat.spotlightOrbitAngle;
    Point target = orbitPoint(angle);
    double d = distanceTo(target);
    // When the laser jumps, the stored point may be far away or on the other side. The cat then
    // takes up the orbit at its own angle and keeps its direction.
    if (d > kOrbitResyncDistance) {
        angle = current;
        cat.spotlightOrbitAngle = angle;
        target = orbitPoint(angle);
        d = distanceTo(target);
    }
    // The target moves on only while the cat is close behind, so it waits for a cat that lags.
    if (d < kOrbitAdvanceDistance) {
        const double step = kOrbitAngularSpeed * z * cat.spotlightOrbitDir * dt;
        double candidate = angle + step;
        const Point next = orbitPoint(candidate);
        const double w = stageSize.width;
        const double h = stageSize.height;
        if (next.x < rx + kOrbitEdgeInset || next.x > w - rx - kOrbitEdgeInset ||
            next.y < ry + kOrbitEdgeInset || next.y > h - ry - kOrbitEdgeInset) {
            cat.spotlightOrbitDir = -cat.spotlightOrbitDir;
            // step still has the old sign, so subtracting it twice moves the target back past its
            // former angle in the new direction.
            candidate = angle - 2 * step;
        }
        cat.spotlightOrbitAngle = candidate;
        target = orbitPoint(candidate);
    }

    // Parts of the orbit outside the ground range are flattened onto its limit.
    const double feetY = groundClamp(target.y + ry);
    const double dist = std::hypot(target.x - cat.x, feetY - cat.y);
    const double heading = std::atan2(feetY - cat.y, target.x - cat.x);
    // The minimum share keeps the cat trotting when it has nearly reached the moving target.
    const double share = std::clamp(dist / kOrbitFullSpeedDistance, kOrbitMinSpeedShare, 1.0);
    steer(cat, share * std::cos(heading) * z * kOrbitSpeed, share * std::sin(heading) * z * kOrbitSpeed, dt,
          kOrbitSteerGain);
    moveCat(cat, dt);

    // Runs after moveCat so that the distance from the laser takes precedence over the ground
    // range in this step.
    enforceSpotlightKeepOut(cat);

    if (std::abs(cat.vx) > 18) {
        cat.facing = signOf(cat.vx);
    }
    cat.animState = CatwhirlAnimState::gallop;
    advanceFrames(cat, dt, std::clamp(speedOf(cat) / 26, 9.0, 18.0), kGallopFrames);
}

void CatwhirlCatController::enforceSpotlightKeepOut(CatwhirlVisitingCat& cat) const {
    const double s = pixelScale();
    const double rx = 16 * s;
    const double ry = 12.5 * s;
    double centreX = cat.x;
    double centreY = cat.y - ry - cat.jumpZ;
    // Clamping the laser into the box gives the box point nearest to it. If the laser is inside,
    // that point is the laser itself and the distance is 0.
    const double nearestX = std::clamp(laserX, centreX - rx, centreX + rx);
    const double nearestY = std::clamp(laserY, centreY - ry, centreY + ry);
    const double distance = std::hypot(nearestX - laserX, nearestY - laserY);
    if (distance >= kKeepOutDistance) {
        return;
    }
    double dirX = 0;
    double dirY = 0;
    if (distance > kTiny) {
        dirX = (nearestX - laserX) / distance;
        dirY = (nearestY - laserY) / distance;
        // Pushes the box straight away from the laser by what is missing: at a distance of 100 it
        // moves 48 points.
        centreX += (kKeepOutDistance - distance) * dirX;
        centreY += (kKeepOutDistance - distance) * dirY;
    } else {
        // The laser is inside the box.
        const double toCentre = std::hypot(centreX - laserX, centreY - laserY);
        if (toCentre > kTiny) {
            dirX = (centreX - laserX) / toCentre;
            dirY = (centreY - laserY) / toCentre;
        } else {
            // With box centre and laser in the same place there is no direction to take, so the
            // cat goes sideways into the wider part of the stage.
            dirX = laserX < stageSize.width / 2 ? 1 : -1;
        }
        centreX = laserX + (rx + kKeepOutDistance) * dirX;
        centreY = laserY + (ry + kKeepOutDistance) * dirY;
    }
    // Removes only the part of the velocity that heads for the laser and keeps the sideways part.
    // With direction (1, 0), a velocity of (-100, 50) becomes (0, 50).
    const double towards = cat.vx * dirX + cat.vy * dirY;
    if (towards < 0) {
        cat.vx -= towards * dirX;
        cat.vy -= towards * dirY;
    }
    cat.x = centreX;
    cat.y = centreY + ry + cat.jumpZ;
}

}  // namespace zovovazi
