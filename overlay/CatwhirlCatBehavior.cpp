#include <algorithm>

#include "overlay/CatwhirlCatController.h"

namespace zovovazi {

namespace {

constexpr double kBlinkSeconds = 0.14;
constexpr double kFleeSpeed = 490;
constexpr double kFleeSteerGain = 11;
constexpr double kFleeVerticalDamping = 8;
constexpr double kFleeGravity = 1500;
constexpr double kFleeFrameRate = 15;
constexpr int kGallopFrames = 4;

// Moves v towards target by the share min(1, dt · gain) of the difference.
double steer(double v, double target, double dt, double gain) {
    return v + std::min(1.0, dt * gain) * (target - v);
}

// Adds rate · dt to the frame timer and, once it reaches 1, moves on by one frame, modulo frames.
void advanceFrames(CatwhirlVisitingCat& cat, double dt, double rate, int frames) {
    cat.animTimer += rate * dt;
    if (cat.animTimer >= 1) {
        cat.animTimer -= 1;
        cat.animFrame = (cat.animFrame + 1) % frames;
    }
}

}  // namespace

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
        cat.blinkTimer -= dt;
        if (cat.blinkTimer <= 0) {
            cat.blinkDuration = kBlinkSeconds;
            cat.blinkTimer = random_.uniform(2.2, 5.2);
        }
    }

    if (!canChaseLaser && cat.mode != CatwhirlBehaviorMode::fleeing) {
        startFleeing(cat);
    }

    if (cat.mode == CatwhirlBehaviorMode::fleeing) {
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
        const double margin = pixelScale() * CatwhirlSpriteAtlas::kFrameWidth * 0.65 + 24;
        return cat.x >= -margin && cat.x <= stageSize.width + margin;
    }

    // A cat that may chase keeps its place.
    return true;
}

}  // namespace zovovazi
