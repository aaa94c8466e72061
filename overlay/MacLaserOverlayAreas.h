#pragma once

#include "overlay/MacLaserOverlayState.h"
#include "platform/WindowShape.h"

namespace zovovazi {

class CatwhirlCatController;
class LaserTrailController;

// What the overlay's transparent pixels show.
enum class OverlayBackdrop {
    // A compositing manager blends the overlay with the windows beneath it: translucency shows.
    composited,
    // No compositing manager: the overlay window is cut to the areas the scene paints, and within them a
    // translucent pixel covers what lies beneath instead of blending with it.
    shaped,
};

// The sizes of the pointer that reach furthest, in points: the drawing and the covered areas share them.
namespace laser_pointer_geometry {
inline constexpr double kSpotlightRadius = 140;
inline constexpr double kSpotlightRingWidth = 3;
inline constexpr double kGlowDiameter = 68;
inline constexpr double kDotDiameter = 18;
inline constexpr double kDotShadowRadius = 10;
inline constexpr double kInkOuterWidth = 16;
// The dot is drawn centred at the nearest whole point: this far from its place at most.
inline constexpr double kDotPlacement = 0.71;
}  // namespace laser_pointer_geometry

// Every area that paintMacLaserOverlayView paints for the same snapshot on a surface of the given size, in
// its points: the spotlight (the whole surface, or only its ring on a shaped window), the trail's ribbon and
// particles, the cats with their shadows and sparkles, the dot with its glow and shadow, and the pen ink as
// its stroked path. Each figure
// reaches as far as the drawing does; the covered pixels (coveredPixels) add the antialiased fringe. Nothing
// shown gives an empty shape.
WindowShape macLaserOverlayCoveredAreas(const Size& size, const MacLaserOverlayState& state,
                                        const LaserTrailController& laserTrail,
                                        const CatwhirlCatController& catwhirl, OverlayBackdrop backdrop);

}  // namespace zovovazi
