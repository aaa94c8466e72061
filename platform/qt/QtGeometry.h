/*
 * Converts rectangles between the platform's double-based type and Qt's integer and floating-point
 * ones.
 */
#pragma once

#include <QRect>
#include <QRectF>

#include <cmath>

#include "platform/Geometry.h"

namespace zovovazi {

inline Rect fromQRect(const QRect& rect) {
    return Rect{static_cast<double>(rect.x()), static_cast<double>(rect.y()),
                static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

// Position and size are rounded separately, halves away from zero: x 0.5 with width 1 becomes x 1,
// width 1, moving the right edge from 1.5 to 2.
inline QRect toQRect(const Rect& rect) {
    return QRect(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}

inline QRectF toQRectF(const Rect& rect) {
    return QRectF(rect.x, rect.y, rect.width, rect.height);
}

}  // namespace zovovazi
