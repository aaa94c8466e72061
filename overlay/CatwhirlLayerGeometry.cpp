/*
 * Turns the position of a cat or a sparkle into rectangles, snapping the centre to whole stage
 * points and scaling the cat's parts by pxScale.
 */
#include "overlay/CatwhirlLayerGeometry.h"

#include <algorithm>
#include <cmath>

namespace zovovazi {

namespace {

constexpr double kSparkleSize = 5;

Rect centredRect(double centreX, double centreY, double width, double height) {
    return Rect{centreX - width / 2, centreY - height / 2, width, height};
}

}  // namespace

CatwhirlCatLayout catwhirlCatLayout(const CatwhirlVisitingCat& cat, double pxScale) {
    // Whole points, halves away from zero, so that sprite pixels stay crisp squares.
    const double px = std::round(cat.x);
    const double py = std::round(cat.y);
    const double lift = std::round(cat.jumpZ);
    // The width shrinks with the unrounded jump: jumpZ 22 gives the factor 0.8 and 16 sprite
    // pixels, and from 49.5 up the factor stays at 0.55, which gives 11, each then times pxScale.
    const double shadowWidth = std::max(8.0, std::round(20 * std::max(0.55, 1 - cat.jumpZ / 110))) * pxScale;
    return CatwhirlCatLayout{
        centredRect(px, py, shadowWidth + 2 * pxScale, 2 * pxScale),
        centredRect(px, py, shadowWidth, 2 * pxScale),
        centredRect(px, py - 12 * pxScale - lift, CatwhirlSpriteAtlas::kFrameWidth * pxScale,
                    CatwhirlSpriteAtlas::kFrameHeight * pxScale),
    };
}

Rect catwhirlSparkleRect(const CatwhirlSparkle& sparkle) {
    return centredRect(std::round(sparkle.x), std::round(sparkle.y), kSparkleSize, kSparkleSize);
}

}  // namespace zovovazi
