#pragma once

class QPainter;

namespace zovovazi {

class LaserTrailController;

// Draws the trail engine's state at its render time: the ribbon through the samples in the look of the
// trail style, then every particle. Positions are stage points, drawn under the painter's transform as they
// are. Keeps nothing between frames.
void paintLaserTrailOverlayView(QPainter& painter, const LaserTrailController& trail);

}  // namespace zovovazi
