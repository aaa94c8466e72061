#include "overlay/MacLaserOverlayAreas.h"

#include <algorithm>

#include "overlay/CatwhirlCatController.h"
#include "overlay/CatwhirlLayerGeometry.h"
#include "overlay/LaserTrailController.h"

namespace zovovazi {

namespace {

using namespace laser_pointer_geometry;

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

void addCat(WindowShape& shape, const CatwhirlVisitingCat& cat, double pxScale) {
    const CatwhirlCatLayout layout = catwhirlCatLayout(cat, pxScale);
    shape.rectangles.insert(shape.rectangles.end(), {layout.outerShadow, layout.sprite});
}

void addCats(WindowShape& shape, const CatwhirlCatController& catwhirl) {
    const double pxScale = catwhirl.pixelScale();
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
    if (state.style == LaserPointerStyle::pen && state.trailPoints.size() > 1) {
        WindowShape::Stroke ink{{}, kInkOuterWidth};
        ink.points.reserve(state.trailPoints.size());
        for (const Point& point : state.trailPoints) {
            ink.points.push_back(onStage(point, size));
        }
        shape.strokes.push_back(std::move(ink));
    }
    // The glow reaches further than the dot's shadow.
    const double reach = std::max(kGlowDiameter / 2, kDotDiameter / 2 + kDotShadowRadius);
    shape.discs.push_back({onStage(state.normalizedPoint, size), reach});
}

}  // namespace

WindowShape macLaserOverlayCoveredAreas(const Size& size, const MacLaserOverlayState& state,
                                        const LaserTrailController& /*laserTrail*/,
                                        const CatwhirlCatController& catwhirl, OverlayBackdrop backdrop) {
    WindowShape shape;
    if (state.isActive && state.style == LaserPointerStyle::spotlight) {
        addSpotlight(shape, size, state, backdrop);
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
