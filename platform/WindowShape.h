#pragma once

#include <vector>

#include "platform/Geometry.h"

namespace zovovazi {

// A rectangle of whole pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A set of pixels as bands of rows, top to bottom: within a band every rectangle has the band's top and
// height, the rectangles run left to right and no two of them touch; two neighbouring bands never hold the
// same spans. Empty when it holds no pixel.
using PixelRegion = std::vector<PixelRect>;

// Part of a window as a union of simple figures, in window points.
struct WindowShape {
    struct Disc {
        Point centre;
        double radius = 0;
    };
    // The outline of a circle stroked with the given line width.
    struct Ring {
        Point centre;
        double radius = 0;
        double lineWidth = 0;
    };
    // A line through the points, oldest first, with round caps and joins of the given width; a single point
    // is a round dot of that width.
    struct Stroke {
        std::vector<Point> points;
        double width = 0;
    };

    std::vector<Rect> rectangles{};
    std::vector<Disc> discs{};
    std::vector<Ring> rings{};
    std::vector<Stroke> strokes{};

    bool isEmpty() const { return rectangles.empty() && discs.empty() && rings.empty() && strokes.empty(); }
};

// The pixels of an area of the given size, from the origin, that the shape may touch: every pixel whose
// centre lies within one point of a figure, so that also each pixel a figure only grazes, as antialiased
// drawing does, is in. With a granularity above 1 the region is coarser: rows are grouped into bands of that
// many and each band's spans are widened outwards to multiples of it (clipped to the area), so that a
// repaint gets few rectangles that still hold every pixel of the exact region.
PixelRegion coveredPixels(const WindowShape& shape, Size area, int granularity = 1);

// The region with its rows grouped into bands of the granularity and its spans widened outwards to multiples
// of it, as coveredPixels does with a granularity: every pixel of the region stays in.
PixelRegion coarsenedRegion(const PixelRegion& region, Size area, int granularity);

// Whether the pixel is in the region.
bool regionContains(const PixelRegion& region, int x, int y);

// The number of pixels in the region.
long long regionPixelCount(const PixelRegion& region);

}  // namespace zovovazi
