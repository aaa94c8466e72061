/*
 * Compares the pixel regions computed for window shapes with a slower measurement made pixel by
 * pixel. The shared list of cases goes through coveredPixels, once exactly and once on a coarse
 * grid; outside() then judges the exact region, and the exact region judges the coarse one.
 * isBanded checks the layout of the rectangles separately, since a region can hold the right
 * pixels in the wrong arrangement. The remaining tests cover input that must give no pixels and a
 * shape that fills the whole area.
 */
#include "platform/WindowShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace zovovazi {
namespace {

// Small enough to test all 3072 pixels for every shape. Both sides are multiples of the
// granularities 8 and 16 used below, so the area's edges lie on those grids.
constexpr Size kArea{64, 48};

// Projects p onto the line through a and b and clamps the result to the segment. For a = (0, 0), b
// = (10, 0) and p = (13, 4), t is 1.3, clamped to 1, and the distance from the end b is 5.
double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    // A segment of no length would divide by zero; t = 0 measures from a instead.
    const double t =
        lengthSquared > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// How far the point lies outside the shape's nearest figure (negative inside), measured as the region
// promises: straight distance from discs, rings and strokes, and the larger of the two axis distances from
// rectangles.
double outside(const WindowShape& shape, Point p) {
    // A shape without figures stays infinitely far from every point.
    double best = std::numeric_limits<double>::infinity();
    for (const Rect& r : shape.rectangles) {
        // At most one of the two x terms and one of the two y terms is positive, so the maximum is
        // the larger axis distance. For the rectangle {10, 5, 20, 7} and the point (33, 14) they
        // are 3 and 2, giving 3. Inside, all four are negative and the maximum belongs to the
        // nearest edge.
        best = std::min(best, std::max({r.x - p.x, p.x - (r.x + r.width), r.y - p.y, p.y - (r.y + r.height)}));
    }
    for (const WindowShape::Disc& d : shape.discs) {
        best = std::min(best, std::hypot(p.x - d.centre.x, p.y - d.centre.y) - d.radius);
    }
    // A ring covers only its line: with radius 15 and line width 3 that is 13.5 to 16.5 from the
    // centre, and the centre itself lies 13.5 outside.
    for (const WindowShape::Ring& r : shape.rings) {
        best = std::min(best,
                        std::abs(std::hypot(p.x - r.centre.x, p.y - r.centre.y) - r.radius) - r.lineWidth / 2);
    }
    for (const WindowShape::Stroke& s : shape.strokes) {
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const Point& a = s.points[i];
            // The last point is paired with itself. This makes a stroke of one point a round dot;
            // for longer strokes it only measures the end again. An empty stroke never gets here,
            // so size() - 1 cannot wrap.
            const Point& b = s.points[std::min(i + 1, s.points.size() - 1)];
            best = std::min(best, distanceToSegment(p, a, b) - s.width / 2);
        }
    }
    return best;
}

// The rectangles run top to bottom in bands, left to right within one, without overlapping or touching;
// neighbouring bands differ.
::testing::AssertionResult isBanded(const PixelRegion& region) {
    for (std::size_t i = 1; i < region.size(); ++i) {
        const PixelRect& a = region[i - 1];
        const PixelRect& b = region[i];
        // Equal y means the same band, whose rectangles must share one height and leave a gap:
        // after x 0 with width 8, a neighbour at x 8 fails and one at x 9 passes.
        if (a.y == b.y) {
            if (a.height != b.height || b.x <= a.x + a.width) {
                return ::testing::AssertionFailure() << "rectangles " << i - 1 << " and " << i << " of a band";
            }
        } else if (b.y < a.y + a.height) {
            return ::testing::AssertionFailure() << "band at " << b.y << " overlaps the one at " << a.y;
        }
    }
    // The second pass takes whole bands: [start, end) is one band and [end, nextEnd) the one below
    // it. After the last band end equals the size, and the checks on it come first so that
    // region[end] is not read.
    for (std::size_t start = 0; start < region.size();) {
        std::size_t end = start;
        while (end < region.size() && region[end].y == region[start].y) {
            ++end;
        }
        std::size_t nextEnd = end;
        while (nextEnd < region.size() && region[nextEnd].y == region[end].y) {
            ++nextEnd;
        }
        // Only bands that touch are compared; equal spans with empty rows between them are rightly
        // separate. The count is compared before std::equal, which reads as many rectangles from
        // the second band as the first one has.
        if (end < region.size() && region[end].y == region[start].y + region[start].height &&
            nextEnd - end == end - start &&
            std::equal(region.begin() + static_cast<std::ptrdiff_t>(start),
                       region.begin() + static_cast<std::ptrdiff_t>(end),
                       region.begin() + static_cast<std::ptrdiff_t>(end),
                       [](const PixelRect& a, const PixelRect& b) { return a.x == b.x && a.width == b.width; })) {
            return ::testing::AssertionFailure() << "bands at " << region[start].y << " and " << region[end].y
                                                 << " hold the same spans";
        }
        start = end;
    }
    return ::testing::AssertionSuccess();
}

struct ShapeCase {
    std::string name;
    WindowShape shape;
};

// The disc over a corner reaches past the left and top edges, and the rectangle among the figures
// together runs to 70.5 and 60.3, past the right and bottom ones, so clipping to the area is
// tested too.
std::vector<ShapeCase> shapeCases() {
    std::vector<ShapeCase> cases;
    cases.push_back({"rectangle", {.rectangles = {{10.3, 5.2, 20.4, 7.1}}}});
    cases.push_back({"disc", {.discs = {{{31.3, 22.7}, 9.6}}}});
    cases.push_back({"disc over a corner", {.discs = {{{2.2, 1.4}, 12.1}}}});
    cases.push_back({"ring", {.rings = {{{32.2, 24.3}, 15.4, 3}}}});
    cases.push_back({"diagonal stroke", {.strokes = {{{{5.3, 40.2}, {58.7, 6.1}}, 6.2}}}});
    cases.push_back({"bent stroke", {.strokes = {{{{4.1, 4.3}, {40.4, 9.2}, {20.3, 44.6}}, 4.4}}}});
    cases.push_back({"stroke of one point", {.strokes = {{{{20.2, 20.3}}, 8.2}}}});
    cases.push_back({"figures together",
                     {.rectangles = {{40.2, 30.1, 30.3, 30.2}},
                      .discs = {{{12.4, 12.2}, 6.3}, {{17.3, 14.1}, 6.1}},
                      .rings = {{{44.1, 20.2}, 9.3, 2.1}},
                      .strokes = {{{{0.4, 46.3}, {63.2, 46.1}}, 1.2}}}});
    return cases;
}

TEST(WindowShapeTest, RegionHoldsEveryPixelWithinOnePointOfAFigureAndNoOther) {
    for (const ShapeCase& shapeCase : shapeCases()) {
        SCOPED_TRACE(shapeCase.name);
        const PixelRegion region = coveredPixels(shapeCase.shape, kArea);
        EXPECT_TRUE(isBanded(region));
        int mismatches = 0;
        for (int y = 0; y < static_cast<int>(kArea.height); ++y) {
            for (int x = 0; x < static_cast<int>(kArea.width); ++x) {
                // A pixel counts by its centre. With the rectangle's left edge at 10.3, column 9
                // has its centre at 9.5, which is 0.8 outside and included; column 8 is 1.8
                // outside and left out.
                const double distance = outside(shapeCase.shape, {x + 0.5, y + 0.5});
                if (std::abs(distance - 1) < 1e-6) {
                    continue;  // On the edge of the promise: either answer is right.
                }
                // The increment runs only when the answers differ, so every mismatch is counted
                // while just the first five are printed.
                if (regionContains(region, x, y) != (distance < 1) && ++mismatches <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") lies " << distance
                                  << " outside the figures and is " << (distance < 1 ? "missing" : "included");
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(WindowShapeTest, CoarseRegionIsAlignedAndHoldsTheExactOne) {
    constexpr int kGranularity = 8;
    for (const ShapeCase& shapeCase : shapeCases()) {
        SCOPED_TRACE(shapeCase.name);
        const PixelRegion exact = coveredPixels(shapeCase.shape, kArea);
        const PixelRegion coarse = coveredPixels(shapeCase.shape, kArea, kGranularity);
        EXPECT_TRUE(isBanded(coarse));
        EXPECT_LE(coarse.size(), exact.size());
        // Coarsening the exact region afterwards must give the same rectangles as asking for the
        // coarse one directly.
        EXPECT_EQ(coarsenedRegion(exact, kArea, kGranularity), coarse);
        for (const PixelRect& rect : coarse) {
            EXPECT_EQ(rect.x % kGranularity, 0);
            EXPECT_EQ(rect.y % kGranularity, 0);
            // A width or height may be off the grid only where the area's edge cuts the last cell.
            EXPECT_TRUE(rect.width % kGranularity == 0 || rect.x + rect.width == kArea.width);
            EXPECT_TRUE(rect.height % kGranularity == 0 || rect.y + rect.height == kArea.height);
        }
        for (const PixelRect& rect : exact) {
            for (int y = rect.y; y < rect.y + rect.height; ++y) {
                for (int x = rect.x; x < rect.x + rect.width; ++x) {
                    // A missing pixel ends the whole test at once, instead of reporting each of
                    // its neighbours as well.
                    ASSERT_TRUE(regionContains(coarse, x, y)) << x << ", " << y;
                }
            }
        }
    }
}

TEST(WindowShapeTest, NothingToCoverGivesAnEmptyRegion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The rectangle ends at -30 and the disc begins at x = 170, both well beyond the one point of
    // margin around the area.
    const WindowShape offTheArea{.rectangles = {{-50, -50, 20, 20}}, .discs = {{{200, 20}, 30}}};
    // Each figure has one value that is not finite or, in the last stroke, a negative width. One
    // such value is enough for the figure to cover nothing.
    const WindowShape notNumbers{.rectangles = {{nan, 0, 10, 10}},
                                 .discs = {{{infinity, 3}, 4}, {{3, 3}, nan}},
                                 .rings = {{{10, 10}, nan, 2}},
                                 .strokes = {{{{1, 1}, {nan, 5}}, 3}, {{{1, 1}, {5, 5}}, -2}}};
    // Lies fully within kArea, so the empty results below come from the size of the area and not
    // from the shape.
    const WindowShape disc{.discs = {{{10, 10}, 5}}};
    EXPECT_TRUE(WindowShape{}.isEmpty());
    EXPECT_TRUE(coveredPixels(WindowShape{}, kArea).empty());
    EXPECT_TRUE(coveredPixels(offTheArea, kArea).empty());
    EXPECT_TRUE(coveredPixels(notNumbers, kArea).empty());
    EXPECT_TRUE(coveredPixels(disc, Size{0, 0}).empty());
    EXPECT_TRUE(coveredPixels(disc, Size{nan, 40}).empty());
    EXPECT_TRUE(coveredPixels(WindowShape{.strokes = {{{}, 4}}}, kArea).empty());
}

TEST(WindowShapeTest, WholeAreaIsOneRectangle) {
    // The area is four cells by three at this granularity. All twelve must merge into one
    // rectangle, and the margin around the shape must not reach past the area.
    const PixelRegion region = coveredPixels(WindowShape{.rectangles = {{0, 0, 64, 48}}}, kArea, 16);
    // Stops here if the region is empty, since front() needs an element.
    ASSERT_EQ(region.size(), 1u);
    EXPECT_EQ(region.front(), (PixelRect{0, 0, 64, 48}));
    EXPECT_EQ(regionPixelCount(region), 64 * 48);
}

}  // namespace
}  // namespace zovovazi
