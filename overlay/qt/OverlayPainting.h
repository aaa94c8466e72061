#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <algorithm>

#include "overlay/LaserStyles.h"

namespace zovovazi {

// The colour with its opacity multiplied by the given one, kept within 0 to 1.
inline QColor toQColor(const RgbColor& color, double opacity = 1) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue),
                            static_cast<float>(std::clamp(color.alpha * opacity, 0.0, 1.0)));
}

inline QRectF circleAround(const QPointF& centre, double radius) {
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

}  // namespace zovovazi
