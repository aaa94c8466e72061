/*
 * Works out, without painting anything, which shapes the overlay covers for one snapshot of
 * pointer, trail and cats. macLaserOverlayCoveredAreas starts from an empty shape and passes it by
 * reference to one helper per visible part, and each helper appends its rings, discs, strokes or
 * rectangles. Pointer positions arrive normalised and are scaled by the surface size, while trail
 * and cat coordinates are used as they are, so both engines must already work in points of that
 * same surface. Figures may overlap; nothing is merged or clipped here.
 */
#include "overlay/MacLaserOverlayAreas.h"

#include <algorithm>
#include <numbers>

#include "overlay/CatwhirlCatController.h"
#include "overlay/CatwhirlLayerGeometry.h"
#include "overlay/LaserTrailController.h"
#include "overlay/LaserTrailGeometry.h"

namespace zovovazi {

namespace {

using namespace laser_pointer_geometry;

// Scales each axis on its own: (0.5, 0.25) on a 1440 by 900 surface gives (720, 225).
Point onStage(const Point& point, const Size& size) {
    return Point{point.x * size.width, point.y * size.height};
}

void addSpotlight(WindowShape& shape, const Size& size, const MacLaserOverlayState& state,
                  OverlayBackdrop backdrop) {
    if (backdrop == OverlayBackdrop::composited) {
        // The dimmer fills the surface; the ring lies within it.
        shape.rectangles.push_back(Rect{0, 0, size.width, size.height});
    } else {
        shape.rings.push_back({onStage(state.normalizedPoint, size), kSpotlightRadius, kSpotlightRingWidth});
    }
}

// The widest line of a ribbon segment of the style at its age and life, as the trail draws it.
double ribbonWidth(LaserTrailStyle style, double age, double life) {
    switch (style) {
        // At age 0 the fresh glow is 10.5 wide and at 0.1 it is 6.25; from about 0.144 on the
        // steady 4.4 is the wider of the two.
        case LaserTrailStyle::etch:
            // The glow; while fresh, the wider fresh glow.
            return age < 0.2 ? std::max(4.4, (1 - age / 0.2) * 8.5 + 2) : 4.4;
        // At age 0 the glow is 12 wide against 11 for the soot, and from an age of about 0.09 on
        // the soot is wider.
        case LaserTrailStyle::burn:
            // The soot; while it glows, the glow may be wider.
            return age < 0.82 ? std::max(11.0, (1 - age / 0.82) * 9 + 3) : 11;
        case LaserTrailStyle::comet:
            return life * 16 + 4;  // The halo.
        // addTrail does not ask for these two: plasma is one line of fixed width and particles
        // have no ribbon.
        case LaserTrailStyle::particles:
        case LaserTrailStyle::plasma:
            break;
    }
    return 0;
}

// The plasma's widest line, and how far its jitter moves a sample away from its place: up to 5.5 points
// along each axis.
constexpr double kPlasmaWidth = 9;
// The worst case has both axes at their limit at once, about 7.78 points, which makes the plasma
// stroke about 24.6 points wide.
constexpr double kPlasmaJitter = 5.5 * std::numbers::sqrt2;

void addTrail(WindowShape& shape, const LaserTrailController& trail) {
    const double now = trail.renderTimestamp;
    const std::vector<LaserTrailSample>& samples = trail.samples;
    if (samples.size() >= 2 && trail.style == LaserTrailStyle::plasma) {
        // One line through every sample, broken at the gaps, widened by the jitter on both sides.
        WindowShape::Stroke run{{}, kPlasmaWidth + 2 * kPlasmaJitter};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // With samples A, B, C, D and a gap between B and C, the stroke AB is stored when C is
            // reached and CD after the loop. The moved-from run is replaced before C is added to
            // it.
            if (i > 0 && isLaserTrailGap(samples[i - 1], samples[i]) && !run.points.empty()) {
                shape.strokes.push_back(std::move(run));
                run = WindowShape::Stroke{{}, kPlasmaWidth + 2 * kPlasmaJitter};
            }
            run.points.push_back({samples[i].x, samples[i].y});
        }
        shape.strokes.push_back(std::move(run));
    } else if (samples.size() >= 2 && trail.style != LaserTrailStyle::particles) {
        const LaserTrailStyle style = trail.style;
        // Each segment becomes a stroke of its own, because a stroke has one width and the
        // ribbon's width changes with age and life.
        forEachDrawnLaserTrailSegment(
            samples, now, laserTrailMaximumAge(style),
            [&](const LaserTrailSample& a, const LaserTrailSample& b, double age, double life, std::size_t) {
                shape.strokes.push_back({{{a.x, a.y}, {b.x, b.y}}, ribbonWidth(style, age, life)});
            });
    }
    // Runs for every style and however few samples remain, so that particles are still covered
    // once the ribbon is gone.
    for (const LaserTrailParticle& particle : trail.particles) {
        const Point centre{particle.x, particle.y};
        switch (particle.kind) {
            case LaserTrailParticle::Kind::spark:
                shape.strokes.push_back({{centre, laserTrailSparkTail(particle)}, particle.size});
                break;
            case LaserTrailParticle::Kind::ember:
                shape.discs.push_back({centre, laserTrailEmberRadius(particle)});
                break;
            case LaserTrailParticle::Kind::stardust:
                shape.discs.push_back({centre, kLaserTrailStardustHaloScale * laserTrailStardustRadius(particle)});
                break;
        }
    }
}

void addCat(WindowShape& shape, const CatwhirlVisitingCat& cat, double pxScale) {
    const CatwhirlCatLayout layout = catwhirlCatLayout(cat, pxScale);
    shape.rectangles.insert(shape.rectangles.end(), {layout.outerShadow, layout.sprite});
}

void addCats(WindowShape& shape, const CatwhirlCatController& catwhirl) {
    const double pxScale = catwhirl.pixelScale();
    // The loop goes over pointers to the two slots, so no cat is copied: *cat tells whether the
    // slot is filled and **cat is the cat in it.
    for (const auto* cat : {&catwhirl.activeCat, &catwhirl.departingCat}) {
        if (*cat) {
            addCat(shape, **cat, pxScale);
        }
    }
    for (const CatwhirlSparkle& sparkle : catwhirl.sparkles) {
        shape.rectangles.push_back(catwhirlSparkleRect(sparkle));
    }
}

void addPointer(WindowShape& shape, const Size& size, const MacLaserOverlayState& state) {
    if (state.style == LaserPointerStyle::spotlight) {
        return;  // The spotlight's ring is the pointer.
    }
    // One point makes no line, so the ink starts with the second; until then the dot's disc below
    // is all that is covered.
    if (state.style == LaserPointerStyle::pen && state.trailPoints.size() > 1) {
        WindowShape::Stroke ink{{}, kInkOuterWidth};
        ink.points.reserve(state.trailPoints.size());
        for (const Point& point : state.trailPoints) {
            ink.points.push_back(onStage(point, size));
        }
        shape.strokes.push_back(std::move(ink));
    }
    // The glow reaches further than the dot's shadow.
    const double reach = std::max(kGlowDiameter / 2, kDotDiameter / 2 + kDotShadowRadius) + kDotPlacement;
    // With the shared sizes this is max(34, 9 + 10) + 0.71, a radius of 34.71 points.
    shape.discs.push_back({onStage(state.normalizedPoint, size), reach});
}

}  // namespace

WindowShape macLaserOverlayCoveredAreas(const Size& size, const MacLaserOverlayState& state,
                                        const LaserTrailController& laserTrail,
                                        const CatwhirlCatController& catwhirl, OverlayBackdrop backdrop) {
    WindowShape shape;
    if (state.isActive && state.style == LaserPointerStyle::spotlight) {
        addSpotlight(shape, size, state, backdrop);
    }
    // Trail and cats are asked for their own visibility and not for state.isActive, so they stay
    // covered while they outlast a hidden pointer.
    if (laserTrail.hasVisibleTrail()) {
        addTrail(shape, laserTrail);
    }
    if (catwhirl.hasVisibleEntities()) {
        addCats(shape, catwhirl);
    }
    if (state.isActive) {
        addPointer(shape, size, state);
    }
    return shape;
}

}  // namespace zovovazi
