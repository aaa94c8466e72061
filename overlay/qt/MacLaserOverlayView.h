#pragma once

#include "overlay/MacLaserOverlayState.h"

class QPainter;
class QSizeF;

namespace zovovazi {

// Draws the overlay scene of the given state onto a transparent surface of the given size, bottom to top:
// the spotlight dimmer, then the pointer (dot, or pen ink with a dot). A normalised point (x, y) lands at
// (x × width, y × height). The window and off-screen renders paint through this one function.
void paintMacLaserOverlayView(QPainter& painter, const QSizeF& size, const MacLaserOverlayState& state);

}  // namespace zovovazi
