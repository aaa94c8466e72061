#pragma once

#include "overlay/MacLaserOverlayAreas.h"
#include "overlay/MacLaserOverlayState.h"

class QPainter;
class QSizeF;

namespace zovovazi {

class CatwhirlCatController;
class LaserTrailController;

// Draws the overlay scene of the given state onto a transparent surface of the given size, bottom to top:
// the spotlight dimmer, the laser trail, the cat companion, then the pointer (dot, or pen ink with a dot). A
// normalised point (x, y) lands at (x × width, y × height); the trail and the cats are drawn in stage points,
// so the size is the stage's (a scene for an image of another size is painted at the stage size under a
// scaling transform). On a shaped backdrop the spotlight draws its ring without the dimmer. The window and
// off-screen renders paint through this one function, a function of its arguments alone; what it paints lies
// within macLaserOverlayCoveredAreas of the same arguments.
void paintMacLaserOverlayView(QPainter& painter, const QSizeF& size, const MacLaserOverlayState& state,
                              const LaserTrailController& laserTrail, const CatwhirlCatController& catwhirl,
                              OverlayBackdrop backdrop);

}  // namespace zovovazi
