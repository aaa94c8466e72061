#pragma once

#include "overlay/CatwhirlCatController.h"
#include "platform/Geometry.h"

namespace zovovazi {

// Where the cat layer draws one cat, in stage points: the outer and the inner shadow on the feet line and the
// sprite raised by the jump. The painting and the overlay's covered areas both take it from here.
struct CatwhirlCatLayout {
    Rect outerShadow;
    Rect innerShadow;
    Rect sprite;
};

CatwhirlCatLayout catwhirlCatLayout(const CatwhirlVisitingCat& cat, double pxScale);

// The square one sparkle fills.
Rect catwhirlSparkleRect(const CatwhirlSparkle& sparkle);

}  // namespace zovovazi
