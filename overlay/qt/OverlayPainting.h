#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include "overlay/LaserStyles.h"

namespace zovovazi {

// The colour with its opacity multiplied by the given one.
inline QColor toQColor(const RgbColor& color, double opacity = 1) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha * opacity));
}

inline QRectF circleAround(const QPointF& centre, double radius) {
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

}  // namespace zovovazi
