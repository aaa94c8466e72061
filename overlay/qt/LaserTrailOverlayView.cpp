#include "overlay/qt/LaserTrailOverlayView.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "overlay/LaserTrailController.h"
#include "overlay/LaserTrailGeometry.h"
#include "overlay/qt/OverlayPainting.h"

namespace zovovazi {

namespace {

using Samples = std::vector<LaserTrailSample>;

constexpr RgbColor kWhite{1, 1, 1};
constexpr RgbColor kBlack{0, 0, 0};

// Strokes with round caps, drawn as their filled outlines: a line's is the capsule around it, its two sides
// and a half circle around each end (a single line has no joins, so the mitre joins of the ribbons never
// arise); a path's comes from Qt's stroker.
//
// Qt's antialiased rasterizer holds the crossings of an outline with the pixels for only a few rows at a
// time and walks the whole outline again for every such band of rows, so a long outline costs about the
// square of its length; and it hands every batch of 96 spans or more to its thread pool and waits for it,
// which costs more than painting the spans of a few rows. An outline too long for that is cut into bands
// of device rows, and each band is filled on its own with the part of the outline within its rows. The
// bands' rows are disjoint, so every pixel is painted once, as by the single stroke.
class TrailStroker {
  public:
    explicit TrailStroker(QPainter& painter)
        : painter_(painter),
          toDevice_(painter.deviceTransform()),
          deviceToWorld_(toDevice_.inverted() * painter.worldTransform()),
          deviceScale_(std::sqrt(std::abs(toDevice_.determinant()))) {
        const QRectF device = deviceToWorld_.inverted().mapRect(QRectF(painter.window()));
        firstRow_ = std::floor(device.top());
        endRow_ = std::ceil(device.bottom());
        stroker_.setCapStyle(Qt::RoundCap);
        stroker_.setJoinStyle(Qt::RoundJoin);
    }

    // A line of the given width with round caps. One without length draws nothing, as Qt's stroke of it.
    void strokeLine(const QLineF& line, const QColor& colour, double width) {
        if (line.isNull()) {
            return;
        }
        outlineCapsule(line, width / 2);
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(colour);
        // The capsule's length across plus down: its two sides and its two half circles.
        const QLineF device = toDevice_.map(line);
        if (2 * (std::abs(device.dx()) + std::abs(device.dy())) + 4 * width * deviceScale_ <=
            kMaxBandCrossings) {
            painter_.drawPolygon(capsule_.data(), static_cast<int>(capsule_.size()));
            return;
        }
        points_.clear();
        for (const QPointF& point : capsule_) {
            points_.push_back(toDevice_.map(point));
        }
        points_.push_back(points_.front());
        contourEnds_.assign(1, points_.size());
        fillInBands();
    }

    // The path, stroked once with round caps and round joins.
    void strokeRoundPath(const QPainterPath& path, const QColor& colour, double width) {
        stroker_.setWidth(width);
        // Flattened at twice the size: its curves then split as finely as in Qt's own fill of them.
        const QList<QPolygonF> contours =
            stroker_.createStroke(path).toSubpathPolygons(toDevice_ * QTransform::fromScale(2, 2));
        points_.clear();
        contourEnds_.clear();
        for (const QPolygonF& contour : contours) {
            if (contour.isEmpty()) {
                continue;
            }
            for (const QPointF& point : contour) {
                points_.push_back(point / 2);
            }
            // Filled as closed, as Qt fills every subpath.
            if (contour.back() != contour.front()) {
                points_.push_back(contour.front() / 2);
            }
            contourEnds_.push_back(points_.size());
        }
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(colour);
        fillInBands();
    }

  private:
    // A band's outline is at most about this long, across plus down, in device pixels: Qt then makes fewer
    // than 96 spans of it, and its rows fit the rasterizer at once.
    static constexpr double kMaxBandCrossings = 64;
    // The half circles of a capsule stay within this many device pixels of the true circle.
    static constexpr double kCapTolerance = 0.1;

    // The capsule around the line, in the painter's coordinates: the half circle around its end, then the
    // one around its start.
    void outlineCapsule(const QLineF& line, double radius) {
        const int steps =
            std::max(2, static_cast<int>(std::ceil(std::numbers::pi *
                                                   std::sqrt(radius * deviceScale_ / (8 * kCapTolerance)))));
        const QPointF along = (line.p2() - line.p1()) * (radius / line.length());
        const QPointF across(-along.y(), along.x());
        const double stepCos = std::cos(std::numbers::pi / steps);
        const double stepSin = std::sin(std::numbers::pi / steps);
        capsule_.clear();
        for (const auto& [end, side] : {std::pair{line.p2(), 1.0}, std::pair{line.p1(), -1.0}}) {
            double c = 1;
            double s = 0;
            for (int step = 0; step <= steps; ++step) {
                capsule_.push_back(end + (across * c + along * s) * side);
                const double turned = c * stepCos - s * stepSin;
                s = s * stepCos + c * stepSin;
                c = turned;
            }
        }
    }

    // Fills the outline in points_ (device pixels, contours ending at contourEnds_), band by band.
    void fillInBands() {
        if (!planBands()) {
            return;
        }
        cutIntoBands();
        const QTransform world = painter_.worldTransform();
        painter_.setWorldTransform(deviceToWorld_);
        for (std::size_t band = 0; band + 1 < boundaries_.size(); ++band) {
            bands_[band].fill(painter_);
        }
        painter_.setWorldTransform(world);
    }

    // Splits the outline's rows within the device into bands of at most kMaxBandCrossings (a single row may
    // hold more); false when none of its rows lies within the device.
    bool planBands() {
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (const QPointF& point : points_) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
        const double top = std::max(std::floor(low), firstRow_);
        const double bottom = std::min(std::ceil(high), endRow_);
        if (!(top < bottom)) {
            return false;
        }
        // A row holds about as many crossings as the outline is long within it, across plus down.
        rowCrossings_.assign(static_cast<std::size_t>(bottom - top), 0.0);
        forEachEdge([&](const QPointF& a, const QPointF& b) {
            const double from = std::min(a.y(), b.y());
            const double to = std::max(a.y(), b.y());
            const double length = std::abs(b.x() - a.x()) + (to - from);
            const double firstRow = std::floor(from);
            if (to <= firstRow + 1) {
                if (firstRow >= top && firstRow < bottom) {
                    rowCrossings_[static_cast<std::size_t>(firstRow - top)] += length;
                }
                return;
            }
            for (double row = std::max(firstRow, top); row < std::min(to, bottom); ++row) {
                const double within = std::min(to, row + 1) - std::max(from, row);
                rowCrossings_[static_cast<std::size_t>(row - top)] += within / (to - from) * length;
            }
        });
        boundaries_.assign(1, top);
        double crossings = 0;
        for (std::size_t row = 0; row < rowCrossings_.size(); ++row) {
            if (crossings > 0 && crossings + rowCrossings_[row] > kMaxBandCrossings) {
                boundaries_.push_back(top + static_cast<double>(row));
                crossings = 0;
            }
            crossings += rowCrossings_[row];
        }
        boundaries_.push_back(bottom);
        return true;
    }

    // Every edge goes, cut at the band boundaries, to the bands it passes through. Between two pieces of a
    // contour in one band the contour stays on one side of the band, so the band's polygon joins them along
    // that boundary, where an edge adds nothing; the parts above or below all bands lie on their outer
    // boundaries the same way.
    void cutIntoBands() {
        const std::size_t count = boundaries_.size() - 1;
        bands_.resize(std::max(bands_.size(), count));
        for (std::size_t band = 0; band < count; ++band) {
            bands_[band].pieces = 0;
            bands_[band].open = false;
        }
        std::size_t band = 0;
        forEachEdge(
            [&](const QPointF& a, const QPointF& b) {
                const double from = std::min(a.y(), b.y());
                const double to = std::max(a.y(), b.y());
                band = bandNear(band, a.y());
                if (from >= boundaries_[band] && to <= boundaries_[band + 1]) {
                    bands_[band].append(a);
                    bands_[band].append(b);
                    return;
                }
                // A level edge outside the bands adds nothing either.
                if (from == to) {
                    return;
                }
                const double perY = 1 / (b.y() - a.y());
                const std::size_t last = bandNear(band, to);
                for (std::size_t cut = bandNear(band, from); cut <= last; ++cut) {
                    const double y0 = boundaries_[cut];
                    const double y1 = boundaries_[cut + 1];
                    const double t0 = (y0 - a.y()) * perY;
                    const double t1 = (y1 - a.y()) * perY;
                    bands_[cut].append(pointAt(a, b, std::max(0.0, std::min(t0, t1)), y0, y1));
                    bands_[cut].append(pointAt(a, b, std::min(1.0, std::max(t0, t1)), y0, y1));
                }
            },
            [&] {
                for (std::size_t other = 0; other < count; ++other) {
                    bands_[other].open = false;
                }
            });
    }

    // Calls edge(a, b) for each edge of each contour, and, if given, startContour() before each contour.
    template <typename Edge, typename Start = void (*)()>
    void forEachEdge(
        Edge edge, Start startContour = [] {}) const {
        std::size_t first = 0;
        for (const std::size_t end : contourEnds_) {
            startContour();
            for (std::size_t i = first; i + 1 < end; ++i) {
                edge(points_[i], points_[i + 1]);
            }
            first = end;
        }
    }

    // The point a fraction t along the edge, kept within the band's rows against rounding.
    static QPointF pointAt(const QPointF& a, const QPointF& b, double t, double y0, double y1) {
        const QPointF point = a + (b - a) * t;
        return QPointF(point.x(), std::clamp(point.y(), y0, y1));
    }

    // The band holding y, looked for from the band of a point nearby; the first or last band for a y above
    // or below them all.
    std::size_t bandNear(std::size_t band, double y) const {
        while (band > 0 && y < boundaries_[band]) {
            --band;
        }
        while (band + 2 < boundaries_.size() && y > boundaries_[band + 1]) {
            ++band;
        }
        return band;
    }

    // The outline within one band: one closed polygon for each contour that reaches it.
    struct Band {
        std::vector<std::vector<QPointF>> polygons;
        std::size_t pieces = 0;
        // Whether the current contour has a polygon here yet.
        bool open = false;

        void append(const QPointF& point) {
            if (!open) {
                if (polygons.size() == pieces) {
                    polygons.emplace_back();
                }
                polygons[pieces].clear();
                ++pieces;
                open = true;
            } else if (const QPointF& last = polygons[pieces - 1].back();
                       last.x() == point.x() && last.y() == point.y()) {
                return;
            }
            polygons[pieces - 1].push_back(point);
        }

        void fill(QPainter& painter) const {
            if (pieces == 0) {
                return;
            }
            if (pieces == 1) {
                const std::vector<QPointF>& polygon = polygons.front();
                painter.drawPolygon(polygon.data(), static_cast<int>(polygon.size()), Qt::WindingFill);
                return;
            }
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            for (std::size_t piece = 0; piece < pieces; ++piece) {
                const std::vector<QPointF>& polygon = polygons[piece];
                path.moveTo(polygon.front());
                for (std::size_t i = 1; i < polygon.size(); ++i) {
                    path.lineTo(polygon[i]);
                }
            }
            painter.drawPath(path);
        }
    };

    QPainter& painter_;
    const QTransform toDevice_;
    const QTransform deviceToWorld_;
    const double deviceScale_;
    // The device's rows: nothing beyond them shows.
    double firstRow_ = 0;
    double endRow_ = 0;
    QPainterPathStroker stroker_;
    std::vector<QPointF> capsule_;
    std::vector<QPointF> points_;
    std::vector<std::size_t> contourEnds_;
    std::vector<double> rowCrossings_;
    std::vector<double> boundaries_;
    std::vector<Band> bands_;
};

QPointF at(const LaserTrailSample& sample) {
    return QPointF(sample.x, sample.y);
}

// Calls draw(line, age, life, index) for each segment that is drawn; index is the position of the newer
// sample.
template <typename Draw>
void forEachDrawnSegment(const Samples& pts, double now, double maxAge, Draw draw) {
    forEachDrawnLaserTrailSegment(
        pts, now, maxAge,
        [&](const LaserTrailSample& a, const LaserTrailSample& b, double age, double life, std::size_t i) {
            draw(QLineF(at(a), at(b)), age, life, i);
        });
}

// One stroke of a ribbon segment.
void strokeSegment(TrailStroker& stroker, const QLineF& line, const RgbColor& colour, double opacity,
                   double width) {
    stroker.strokeLine(line, toQColor(colour, opacity), width);
}

// A dark line with a coloured glow and a hot orange fresh end.
void drawLaserEtch(QPainter& painter, const Samples& pts, double now, double maxAge,
                   LaserColorPreset preset) {
    const RgbColor c = preset.baseColor();
    TrailStroker stroker(painter);
    forEachDrawnSegment(pts, now, maxAge, [&](const QLineF& line, double age, double life, std::size_t) {
        const double e = std::min(1.0, life * 1.45);
        strokeSegment(stroker, line, c, e * 0.22, 4.4);
        strokeSegment(stroker, line, kBlack, e * 0.68, 2.5);
        if (age < 0.72) {
            const double k = 1 - age / 0.72;
            strokeSegment(stroker, line, {1.0, 0.42, 0.08}, k * 0.85, k * 3 + 1.2);
        }
        if (age < 0.2) {
            const double h = 1 - age / 0.2;
            strokeSegment(stroker, line, c, h * 0.55, h * 8.5 + 2);
            strokeSegment(stroker, line, {1.0, 0.97, 0.8}, h, 2.2);
        }
    });
}

// Soot and char with a flickering coloured and orange core on the fresh part.
void drawThermalBurn(QPainter& painter, const Samples& pts, double now, double maxAge,
                     LaserColorPreset preset) {
    const RgbColor c = preset.baseColor();
    TrailStroker stroker(painter);
    forEachDrawnSegment(pts, now, maxAge, [&](const QLineF& line, double age, double life, std::size_t i) {
        strokeSegment(stroker, line, {0.08, 0.05, 0.04}, life * 0.38, 11);
        strokeSegment(stroker, line, {0.18, 0.07, 0.03}, life * 0.68, 5.2);
        if (age < 0.82) {
            const double k = 1 - age / 0.82;
            const double f = (std::sin(static_cast<double>(i) * 0.9 + 24 * now) * 0.14 + 0.86) * k;
            strokeSegment(stroker, line, c, f * 0.45, k * 9 + 3);
            strokeSegment(stroker, line, {1.0, 0.34, 0.04}, f * 0.85, k * 4.5 + 1.2);
        }
        if (age < 0.32) {
            const double g = 1 - age / 0.32;
            strokeSegment(stroker, line, {1.0, 0.86, 0.32}, g * 0.95, g * 2.4 + 0.8);
        }
    });
}

// A fading coloured ribbon with a white core on its fresh part.
void drawCometRibbon(QPainter& painter, const Samples& pts, double now, double maxAge,
                     LaserColorPreset preset) {
    const RgbColor c = preset.baseColor();
    TrailStroker stroker(painter);
    forEachDrawnSegment(pts, now, maxAge, [&](const QLineF& line, double, double life, std::size_t) {
        strokeSegment(stroker, line, c, 0.3 * life * life, life * 16 + 4);
        strokeSegment(stroker, line, c, life * 0.88, life * 7.5 + 1.5);
        if (life > 0.45) {
            const double w = (life - 0.45) / 0.55;
            strokeSegment(stroker, line, kWhite, w * 0.85, w * 2.8 + 1);
        }
    });
}

// Two jittering lines in the preset's colour and a white thread, each stroked once through all samples.
void drawElectricPlasma(QPainter& painter, const Samples& pts, double now, double maxAge,
                        LaserColorPreset preset) {
    // The jitter changes 60 times a second. Kept in 64 bits: the frame count of a long uptime times 29
    // does not fit in 32.
    const auto frame = static_cast<std::int64_t>(std::floor(now * 60));
    const std::int64_t phaseA = frame * 19;
    const std::int64_t phaseB = frame * 29;
    QPainterPath main;
    QPainterPath mirror;
    for (std::size_t j = 0; j < pts.size(); ++j) {
        const LaserTrailSample& sample = pts[j];
        const double life = std::clamp(1 - std::max(0.0, now - sample.timestamp) / maxAge, 0.0, 1.0);
        // The newest sample is pinned to the laser point; the three before it taper in.
        const std::size_t rest = pts.size() - 1 - j;
        const double amp = rest == 0 ? 0 : std::min(1.0, static_cast<double>(rest) * 0.25) * 5.5;
        const double d = amp * life;
        const auto index = static_cast<std::int64_t>(j);
        const double s = std::sin(static_cast<double>(index * 73 + phaseA));
        const double k = std::cos(static_cast<double>(index * 41 - phaseB));
        const QPointF mainPoint(sample.x + s * d, sample.y + k * d);
        const QPointF mirrorPoint(sample.x - k * d * 0.8, sample.y + s * d * 0.8);
        if (j > 0 && !isLaserTrailGap(pts[j - 1], sample)) {
            main.lineTo(mainPoint);
            mirror.lineTo(mirrorPoint);
        } else {
            main.moveTo(mainPoint);
            mirror.moveTo(mirrorPoint);
        }
    }
    const RgbColor c = preset.baseColor();
    TrailStroker stroker(painter);
    stroker.strokeRoundPath(main, toQColor(c, 0.42), 9);
    stroker.strokeRoundPath(mirror, toQColor(c, 0.85), 2.4);
    stroker.strokeRoundPath(main, toQColor(kWhite, 0.95), 1.7);
}

void fillCircle(QPainter& painter, const QPointF& centre, double radius, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(circleAround(centre, radius));
}

// An eight-point star of the given radius: four long tips at 1.6 r, four short ones at 0.42 r diagonally.
QPolygonF star(const QPointF& centre, double r) {
    const double x = centre.x();
    const double y = centre.y();
    const double tip = 1.6 * r;
    const double inner = 0.42 * r;
    return QPolygonF({QPointF(x, y - tip), QPointF(x + inner, y - inner), QPointF(x + tip, y),
                      QPointF(x + inner, y + inner), QPointF(x, y + tip), QPointF(x - inner, y + inner),
                      QPointF(x - tip, y), QPointF(x - inner, y - inner)});
}

void drawParticle(QPainter& painter, TrailStroker& stroker, const LaserTrailParticle& particle, double now,
                  LaserColorPreset preset) {
    const double a = laserTrailParticleFade(particle);
    const QPointF centre(particle.x, particle.y);
    switch (particle.kind) {
        case LaserTrailParticle::Kind::spark: {
            const Point tail = laserTrailSparkTail(particle);
            stroker.strokeLine(QLineF(centre, QPointF(tail.x, tail.y)), toQColor(particle.color, a),
                               particle.size);
            break;
        }
        case LaserTrailParticle::Kind::ember:
            fillCircle(painter, centre, laserTrailEmberRadius(particle), toQColor(particle.color, a * 0.9));
            break;
        case LaserTrailParticle::Kind::stardust: {
            const double t = a * (std::sin(particle.phase + 18 * now) * 0.35 + 0.65);
            const double r = laserTrailStardustRadius(particle);
            fillCircle(painter, centre, kLaserTrailStardustHaloScale * r,
                       toQColor(preset.baseColor(), t * 0.28));
            if (particle.isStar) {
                painter.setBrush(toQColor(particle.color, t));
                painter.drawPolygon(star(centre, r));
            } else {
                fillCircle(painter, centre, r, toQColor(particle.color, t));
            }
            break;
        }
    }
}

}  // namespace

void paintLaserTrailOverlayView(QPainter& painter, const LaserTrailController& trail) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double now = trail.renderTimestamp;
    const Samples& pts = trail.samples;
    if (pts.size() >= 2) {
        const double maxAge = laserTrailMaximumAge(trail.style);
        switch (trail.style) {
            case LaserTrailStyle::etch:
                drawLaserEtch(painter, pts, now, maxAge, trail.colorPreset);
                break;
            case LaserTrailStyle::burn:
                drawThermalBurn(painter, pts, now, maxAge, trail.colorPreset);
                break;
            case LaserTrailStyle::particles:
                break;
            case LaserTrailStyle::comet:
                drawCometRibbon(painter, pts, now, maxAge, trail.colorPreset);
                break;
            case LaserTrailStyle::plasma:
                drawElectricPlasma(painter, pts, now, maxAge, trail.colorPreset);
                break;
        }
    }
    TrailStroker stroker(painter);
    for (const LaserTrailParticle& particle : trail.particles) {
        drawParticle(painter, stroker, particle, now, trail.colorPreset);
    }
    painter.restore();
}

}  // namespace zovovazi
