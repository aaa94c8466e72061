#pragma once

class QPainter;

namespace zovovazi {

class CatwhirlCatController;

// Draws the cat companion in stage points: each cat with its shadow, the lower cat on the stage in front,
// then the sparkles. Sprite pixels become sharp squares of the pixel scale; the painter's render hints are
// left as they were.
void paintCatwhirlOverlayLayerView(QPainter& painter, const CatwhirlCatController& catwhirl);

}  // namespace zovovazi
