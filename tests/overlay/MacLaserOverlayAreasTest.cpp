/*
 * Paints a list of overlay scenes and checks, pixel by pixel, that the areas computed for a scene
 * contain what the painter put on the image. A scene pairs a pointer state with optional callbacks
 * that place cats or a trail into controllers made fresh for it. Painting and area calculation
 * then read the same state, controllers and backdrop, so a mismatch comes from those two functions
 * disagreeing. A second bound keeps the areas from passing the check by being far too large.
 */
#include "overlay/MacLaserOverlayAreas.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "overlay/LaserTrailController.h"
#include "overlay/qt/MacLaserOverlayView.h"
#include "tests/overlay/CatwhirlRig.h"

namespace zovovazi {
namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;
constexpr Size kStage{kWidth, kHeight};

// One snapshot of the scene: the overlay state, the trail, the cats and the backdrop it is painted for.
struct Scene {
    std::string name;
    MacLaserOverlayState state;
    OverlayBackdrop backdrop = OverlayBackdrop::composited;
    // An empty function leaves the controller as the rig made it. The test asks before calling,
    // because calling an empty std::function throws.
    std::function<void(CatwhirlCatController&)> placeCats;
    std::function<void(LaserTrailController&)> placeTrail = {};
};

// A trail of the style along a wave with a jump in it, its samples from fresh to older than the style's
// maximum age, and particles of every kind at every stage of their lives, moving every way.
std::function<void(LaserTrailController&)> trailOf(LaserTrailStyle style) {
    return [style](LaserTrailController& trail) {
        constexpr double kNow = 100;
        constexpr int kSamples = 80;
        trail.style = style;
        trail.colorPreset = LaserColorPreset::magenta;
        trail.renderTimestamp = kNow;
        // Ages are scaled to the style's own limit, so the same loop reaches past it whether the
        // style's trail is short or long.
        const double maxAge = laserTrailMaximumAge(style);
        for (int i = 0; i < kSamples; ++i) {
            const double t = static_cast<double>(i);
            // The jump falls between samples 39 and 40, where x goes from 373 to 680 instead of
            // rising by 7.
            const double x = 100 + 7 * t + (i >= kSamples / 2 ? 300 : 0);
            // The oldest sample comes first: i = 0 is about 1.086 times the maximum age and i = 79
            // is 0. Samples 0 to 6 are past the limit, the last of them by a hair: 1.1 * 73 / 80 =
            // 1.004.
            const double age = 1.1 * maxAge * (kSamples - 1 - i) / kSamples;
            trail.samples.push_back({x, 450 + 160 * std::sin(t / 6), kNow - age});
        }
        using Kind = LaserTrailParticle::Kind;
        for (int i = 0; i < 30; ++i) {
            const double t = static_cast<double>(i);
            LaserTrailParticle particle;
            particle.kind = i % 3 == 0 ? Kind::spark : i % 3 == 1 ? Kind::ember : Kind::stardust;
            particle.x = 300 + 29 * t;
            particle.y = 200 + 13 * t;
            particle.vx = 160 * std::cos(t);
            particle.vy = 160 * std::sin(t);
            particle.size = 2 + std::fmod(t, 5);
            // Particle 7 lives 500 times shorter than the others, which tries values derived from
            // the lifetime at an extreme.
            particle.maxLife = i == 7 ? 0.001 : 0.5;
            // The remaining share falls from 1 at i = 0 to 1/30 at i = 29, so no particle starts
            // with its life used up.
            particle.life = particle.maxLife * (1 - t / 30);
            particle.color = RgbColor{1, 0.9, 0.3};
            particle.isStar = i % 2 == 0;
            particle.phase = t;
            trail.particles.push_back(particle);
        }
    };
}

MacLaserOverlayState shown(LaserPointerStyle style, Point point, std::vector<Point> ink = {}) {
    MacLaserOverlayState state;
    state.isActive = true;
    state.style = style;
    state.normalizedPoint = point;
    state.colorPreset = LaserColorPreset::emeraldGreen;
    state.trailPoints = std::move(ink);
    return state;
}

CatwhirlVisitingCat cat(int rosterIdx, double x, double y, double jumpZ, int facing) {
    CatwhirlVisitingCat visiting;
    visiting.rosterIdx = rosterIdx;
    // The index is used as a plain subscript, so it must lie within the roster.
    visiting.profile = CatwhirlSpriteAtlas::roster()[static_cast<std::size_t>(rosterIdx)];
    visiting.x = x;
    visiting.y = y;
    visiting.jumpZ = jumpZ;
    visiting.facing = facing;
    visiting.animState = CatwhirlAnimState::pawSwat;
    return visiting;
}

std::vector<Scene> scenes() {
    std::vector<Scene> all;
    MacLaserOverlayState off = shown(LaserPointerStyle::dot, {0.5, 0.5});
    off.isActive = false;
    all.push_back({"nothing", off, OverlayBackdrop::composited, {}});
    all.push_back({"dot", shown(LaserPointerStyle::dot, {0.37, 0.61}), OverlayBackdrop::composited, {}});
    all.push_back({"dot in a corner", shown(LaserPointerStyle::dot, {1, 0}), OverlayBackdrop::shaped, {}});
    // The ink has sharp turns, one segment of about 17 pixels and a repeated last point, whose
    // segment has no length.
    all.push_back({"pen with ink",
                   shown(LaserPointerStyle::pen, {0.6, 0.2},
                         {{0.1, 0.8}, {0.2, 0.3}, {0.21, 0.31}, {0.4, 0.9}, {0.6, 0.2}, {0.6, 0.2}}),
                   OverlayBackdrop::shaped,
                   {}});
    all.push_back({"pen with one point", shown(LaserPointerStyle::pen, {0.3, 0.3}, {{0.3, 0.3}}),
                   OverlayBackdrop::shaped, {}});
    all.push_back(
        {"spotlight", shown(LaserPointerStyle::spotlight, {0.5, 0.5}), OverlayBackdrop::composited, {}});
    // The centre is 72 pixels from the left edge, less than the ring's radius, so the edge cuts
    // the ring.
    all.push_back({"spotlight without compositing", shown(LaserPointerStyle::spotlight, {0.05, 0.5}),
                   OverlayBackdrop::shaped, {}});
    // With the state off, the pixels can come from the cats and sparkles alone. The departing cat
    // stands 40 pixels from the right edge and 20 from the bottom, where its sprite can run off
    // the stage.
    all.push_back({"cats and sparkles after the laser went off", off, OverlayBackdrop::shaped,
                   [](CatwhirlCatController& cats) {
                       cats.activeCat = cat(3, 400, 600, 0, 1);
                       cats.departingCat = cat(7, 1400, 880, 35, -1);
                       cats.sparkles = {{1, 500.4, 300.6, 0, 0, 0.8, 1, {1, 0.2, 0.2}},
                                        {2, 1438, 2, 0, 0, 1, 1, {0.2, 1, 0.2}}};
                   }});
    all.push_back({"a cat beside the dot", shown(LaserPointerStyle::dot, {0.3, 0.6}), OverlayBackdrop::shaped,
                   [](CatwhirlCatController& cats) { cats.activeCat = cat(1, 380, 560, 12, -1); }});
    for (const LaserTrailStyle style : LaserTrailStyle::allCases()) {
        for (const OverlayBackdrop backdrop : {OverlayBackdrop::composited, OverlayBackdrop::shaped}) {
            all.push_back({"trail " + std::string(style.rawValue()) +
                               (backdrop == OverlayBackdrop::shaped ? " without compositing" : ""),
                           shown(LaserPointerStyle::dot, {0.9, 0.9}), backdrop, {}, trailOf(style)});
        }
    }
    return all;
}

// The scene as the window paints it, onto a transparent image of the stage's size.
QImage render(const Scene& scene, const LaserTrailController& trail, const CatwhirlCatController& cats) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the test takes zero alpha to mean that nothing was
    // painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMacLaserOverlayView(painter, QSizeF(kWidth, kHeight), scene.state, trail, cats, scene.backdrop);
    painter.end();
    return image;
}

TEST(MacLaserOverlayAreasTest, EveryPaintedPixelLiesWithinTheCoveredAreas) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        // A rig per scene keeps the cats of one scene out of the next. The trail is built on the
        // rig's parts and so comes after it.
        testing::CatwhirlRig rig;
        LaserTrailController trail(rig.clock, rig.queue, rig.defaults, rig.random);
        if (scene.placeCats) {
            scene.placeCats(rig.cat());
        }
        if (scene.placeTrail) {
            scene.placeTrail(trail);
        }
        const QImage image = render(scene, trail, rig.cat());
        const PixelRegion covered = coveredPixels(
            macLaserOverlayCoveredAreas(kStage, scene.state, trail, rig.cat(), scene.backdrop), kStage);

        long long painted = 0;
        int outside = 0;
        for (int y = 0; y < kHeight; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                if (qAlpha(line[x]) == 0) {
                    continue;
                }
                ++painted;
                // The count goes up for each pixel outside, but a failure is printed for the first
                // five, so a large miss doesn't flood the log.
                if (!regionContains(covered, x, y) && ++outside <= 5) {
                    ADD_FAILURE() << "painted pixel (" << x << ", " << y << ") lies outside the areas";
                }
            }
        }
        EXPECT_EQ(outside, 0);
        // The areas hold what is painted and little else: on a shaped window every covered pixel that is not
        // painted hides the screen.
        EXPECT_LE(regionPixelCount(covered), 3 * painted + 1000);
        // With nothing painted the bound above would still accept 1000 pixels, so an empty scene
        // has to give an empty region.
        if (painted == 0) {
            EXPECT_TRUE(covered.empty());
        }
    }
}

}  // namespace
}  // namespace zovovazi
