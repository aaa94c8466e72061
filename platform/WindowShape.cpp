#include "platform/WindowShape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>

namespace zovovazi {

namespace {

// A pixel is in when its centre lies this close to a figure: every point of a pixel lies within half its
// diagonal of the centre, so each pixel that a figure touches at all is in.
constexpr double kMargin = 1;

// Columns left to right of one row, both included.
struct Span {
    int row = 0;
    int left = 0;
    int right = 0;
};

struct Interval {
    double low = 1;
    double high = 0;

    bool isEmpty() const { return !(low <= high); }
};

Interval unite(const Interval& a, const Interval& b) {
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

// Where the horizontal line at y crosses the disc.
Interval discChord(const Point& centre, double radius, double y) {
    const double dy = y - centre.y;
    if (!(std::abs(dy) <= radius)) {
        return {};
    }
    const double half = std::sqrt(radius * radius - dy * dy);
    return {centre.x - half, centre.x + half};
}

// Where the horizontal line at y crosses the rectangle of the given half width around the segment a to b.
Interval bandChord(const Point& a, const Point& b, double halfWidth, double y) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (!(length > 0)) {
        return {};
    }
    const double nx = -(b.y - a.y) / length * halfWidth;
    const double ny = (b.x - a.x) / length * halfWidth;
    const std::array<Point, 4> corners{Point{a.x + nx, a.y + ny}, Point{b.x + nx, b.y + ny},
                                       Point{b.x - nx, b.y - ny}, Point{a.x - nx, a.y - ny}};
    Interval chord;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point& p = corners[i];
        const Point& q = corners[(i + 1) % corners.size()];
        if (y < std::min(p.y, q.y) || y > std::max(p.y, q.y)) {
            continue;
        }
        if (p.y == q.y) {
            chord = unite(chord, {std::min(p.x, q.x), std::max(p.x, q.x)});
        } else {
            const double x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
            chord = unite(chord, {x, x});
        }
    }
    return chord;
}

bool isFinite(const Point& point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// Gathers the spans of each figure within the area, row by row.
class SpanCollector {
  public:
    explicit SpanCollector(Size area)
        : width_(std::isfinite(area.width) && area.width >= 1 ? static_cast<int>(std::min(area.width, 1e8)) : 0),
          height_(std::isfinite(area.height) && area.height >= 1 ? static_cast<int>(std::min(area.height, 1e8))
                                                                  : 0) {}

    int width() const { return width_; }
    int height() const { return height_; }
    std::vector<Span>& spans() { return spans_; }

    // Calls chords(y) for the centre y of every row from top to bottom within the area; it gives the
    // intervals where that row crosses the figure.
    template <typename Chords>
    void addRows(double top, double bottom, Chords chords) {
        if (!(top <= bottom) || width_ == 0 || height_ == 0) {
            return;
        }
        const int first = static_cast<int>(std::ceil(std::clamp(top - 0.5, -1.0, static_cast<double>(height_))));
        const int last = static_cast<int>(std::floor(std::clamp(bottom - 0.5, -1.0, static_cast<double>(height_))));
        for (int row = std::max(first, 0); row <= std::min(last, height_ - 1); ++row) {
            for (const Interval& chord : chords(row + 0.5)) {
                addSpan(row, chord);
            }
        }
    }

  private:
    void addSpan(int row, const Interval& chord) {
        if (chord.isEmpty()) {
            return;
        }
        const double limit = static_cast<double>(width_);
        const int left = static_cast<int>(std::ceil(std::clamp(chord.low - 0.5, -1.0, limit)));
        const int right = static_cast<int>(std::floor(std::clamp(chord.high - 0.5, -1.0, limit)));
        const int clippedLeft = std::max(left, 0);
        const int clippedRight = std::min(right, width_ - 1);
        if (clippedLeft <= clippedRight) {
            spans_.push_back({row, clippedLeft, clippedRight});
        }
    }

    int width_;
    int height_;
    std::vector<Span> spans_;
};

void addRectangle(SpanCollector& collector, const Rect& rect) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height) || rect.width < 0 || rect.height < 0) {
        return;
    }
    const Interval columns{rect.x - kMargin, rect.x + rect.width + kMargin};
    collector.addRows(rect.y - kMargin, rect.y + rect.height + kMargin,
                      [&](double) { return std::array<Interval, 1>{columns}; });
}

void addDisc(SpanCollector& collector, const Point& centre, double radius) {
    if (!isFinite(centre) || !std::isfinite(radius) || radius < 0) {
        return;
    }
    const double reach = radius + kMargin;
    collector.addRows(centre.y - reach, centre.y + reach,
                      [&](double y) { return std::array<Interval, 1>{discChord(centre, reach, y)}; });
}

void addRing(SpanCollector& collector, const WindowShape::Ring& ring) {
    if (!isFinite(ring.centre) || !std::isfinite(ring.radius) || !std::isfinite(ring.lineWidth) ||
        ring.radius < 0 || ring.lineWidth < 0) {
        return;
    }
    const double outer = ring.radius + ring.lineWidth / 2 + kMargin;
    const double inner = ring.radius - ring.lineWidth / 2 - kMargin;
    collector.addRows(ring.centre.y - outer, ring.centre.y + outer, [&](double y) {
        const Interval whole = discChord(ring.centre, outer, y);
        const Interval hole = inner > 0 ? discChord(ring.centre, inner, y) : Interval{};
        if (hole.isEmpty()) {
            return std::array<Interval, 2>{whole, Interval{}};
        }
        return std::array<Interval, 2>{Interval{whole.low, hole.low}, Interval{hole.high, whole.high}};
    });
}

// A segment with round ends: the union of the discs at its ends and the band between them, which together
// make one convex figure, so each row crosses it in one interval.
void addSegment(SpanCollector& collector, const Point& a, const Point& b, double halfWidth) {
    const double reach = halfWidth + kMargin;
    collector.addRows(std::min(a.y, b.y) - reach, std::max(a.y, b.y) + reach, [&](double y) {
        return std::array<Interval, 1>{
            unite(unite(discChord(a, reach, y), discChord(b, reach, y)), bandChord(a, b, reach, y))};
    });
}

void addStroke(SpanCollector& collector, const WindowShape::Stroke& stroke) {
    if (!std::isfinite(stroke.width) || stroke.width < 0 ||
        !std::all_of(stroke.points.begin(), stroke.points.end(), isFinite)) {
        return;
    }
    if (stroke.points.size() == 1) {
        addDisc(collector, stroke.points.front(), stroke.width / 2);
        return;
    }
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
        addSegment(collector, stroke.points[i - 1], stroke.points[i], stroke.width / 2);
    }
}

// Joins overlapping and touching spans of one row, in place; the spans end sorted by row, then left.
std::vector<Span> merged(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return std::tie(a.row, a.left) < std::tie(b.row, b.left); });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (kept > 0 && spans[kept - 1].row == spans[i].row && spans[i].left <= spans[kept - 1].right + 1) {
            spans[kept - 1].right = std::max(spans[kept - 1].right, spans[i].right);
        } else {
            spans[kept++] = spans[i];
        }
    }
    spans.resize(kept);
    return spans;
}

bool sameColumns(const std::vector<Span>& spans, std::size_t a, std::size_t aEnd, std::size_t b,
                 std::size_t bEnd) {
    if (aEnd - a != bEnd - b) {
        return false;
    }
    for (std::size_t i = 0; i < aEnd - a; ++i) {
        if (spans[a + i].left != spans[b + i].left || spans[a + i].right != spans[b + i].right) {
            return false;
        }
    }
    return true;
}

// The region of the spans of an area of the given pixel size, their rows in units of the granularity and
// their columns widened outwards to its multiples.
PixelRegion regionOfSpans(std::vector<Span> spans, int width, int height, int granularity) {
    const int step = std::max(granularity, 1);
    if (step > 1) {
        for (Span& span : spans) {
            span.row /= step;
            span.left = span.left / step * step;
            span.right = std::min(width - 1, (span.right / step + 1) * step - 1);
        }
    }
    spans = merged(std::move(spans));

    // Neighbouring rows with the same spans become one band.
    PixelRegion region;
    std::size_t bandStart = 0;
    while (bandStart < spans.size()) {
        const int firstRow = spans[bandStart].row;
        std::size_t bandEnd = bandStart;
        while (bandEnd < spans.size() && spans[bandEnd].row == firstRow) {
            ++bandEnd;
        }
        int lastRow = firstRow;
        std::size_t next = bandEnd;
        while (next < spans.size() && spans[next].row == lastRow + 1) {
            std::size_t nextEnd = next;
            while (nextEnd < spans.size() && spans[nextEnd].row == lastRow + 1) {
                ++nextEnd;
            }
            if (!sameColumns(spans, bandStart, bandEnd, next, nextEnd)) {
                break;
            }
            ++lastRow;
            next = nextEnd;
        }
        const int top = firstRow * step;
        const int bottom = std::min(height, (lastRow + 1) * step);
        for (std::size_t i = bandStart; i < bandEnd; ++i) {
            region.push_back({spans[i].left, top, spans[i].right - spans[i].left + 1, bottom - top});
        }
        bandStart = next;
    }
    return region;
}

}  // namespace

PixelRegion coveredPixels(const WindowShape& shape, Size area, int granularity) {
    SpanCollector collector(area);
    for (const Rect& rect : shape.rectangles) {
        addRectangle(collector, rect);
    }
    for (const WindowShape::Disc& disc : shape.discs) {
        addDisc(collector, disc.centre, disc.radius);
    }
    for (const WindowShape::Ring& ring : shape.rings) {
        addRing(collector, ring);
    }
    for (const WindowShape::Stroke& stroke : shape.strokes) {
        addStroke(collector, stroke);
    }
    return regionOfSpans(std::move(collector.spans()), collector.width(), collector.height(), granularity);
}

PixelRegion coarsenedRegion(const PixelRegion& region, Size area, int granularity) {
    const SpanCollector bounds(area);
    const int step = std::max(granularity, 1);
    std::vector<Span> spans;
    for (const PixelRect& rect : region) {
        if (rect.width <= 0 || rect.height <= 0) {
            continue;
        }
        // One span per row of the granularity that the rectangle reaches into.
        for (int row = rect.y / step * step; row < rect.y + rect.height; row += step) {
            spans.push_back({row, rect.x, rect.x + rect.width - 1});
        }
    }
    return regionOfSpans(std::move(spans), bounds.width(), bounds.height(), step);
}

bool regionContains(const PixelRegion& region, int x, int y) {
    return std::any_of(region.begin(), region.end(), [&](const PixelRect& rect) {
        return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
    });
}

long long regionPixelCount(const PixelRegion& region) {
    long long count = 0;
    for (const PixelRect& rect : region) {
        count += static_cast<long long>(rect.width) * rect.height;
    }
    return count;
}

}  // namespace zovovazi
