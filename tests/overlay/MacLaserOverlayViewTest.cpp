#include "overlay/qt/MacLaserOverlayView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include "overlay/CatwhirlCatController.h"
#include "overlay/LaserTrailController.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The scene of the state alone, without a trail or a cat.
QImage render(const MacLaserOverlayState& state) {
    static testing::FakeClock clock;
    static testing::ManualMainQueue queue(clock);
    static const JsonUserDefaults defaults;
    static SeededRandomSource random(1);
    static const LaserTrailController trail(clock, queue, defaults, random);
    static const CatwhirlCatController cat;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMacLaserOverlayView(painter, QSizeF(kWidth, kHeight), state, trail, cat);
    painter.end();
    return image;
}

MacLaserOverlayState shown(LaserPointerStyle style, Point point, LaserColorPreset preset) {
    MacLaserOverlayState state;
    state.isActive = true;
    state.style = style;
    state.normalizedPoint = point;
    state.colorPreset = preset;
    return state;
}

int to255(double component) {
    return static_cast<int>(std::lround(component * 255));
}

// The pixel's colour and opacity, each within a tolerance of a few steps of 255.
::testing::AssertionResult looksLike(const QImage& image, int x, int y, const RgbColor& colour,
                                     double opacity, int tolerance = 4) {
    const QColor pixel = image.pixelColor(x, y);
    const int expected[] = {to255(colour.red), to255(colour.green), to255(colour.blue), to255(opacity)};
    const int actual[] = {pixel.red(), pixel.green(), pixel.blue(), pixel.alpha()};
    for (int i = 0; i < 4; ++i) {
        if (std::abs(expected[i] - actual[i]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is rgba(" << actual[0] << ", " << actual[1] << ", "
                   << actual[2] << ", " << actual[3] << "), expected rgba(" << expected[0] << ", "
                   << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

int alphaAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).alpha();
}

const RgbColor kWhite{1, 1, 1};
const RgbColor kBlack{0, 0, 0};

TEST(MacLaserOverlayViewTest, DotIsTheBaseColourWithAWhiteCoreAndAFadingGlow) {
    for (const LaserColorPreset preset : LaserColorPreset::allCases()) {
        SCOPED_TRACE(preset.rawValue());
        const QImage image = render(shown(LaserPointerStyle::dot, {0.25, 0.5}, preset));
        const int cx = 200;
        const int cy = 300;
        EXPECT_TRUE(looksLike(image, cx, cy, kWhite, 1));
        EXPECT_TRUE(looksLike(image, cx + 6, cy, preset.baseColor(), 1));
        EXPECT_TRUE(looksLike(image, cx, cy - 6, preset.baseColor(), 1));
        // Glow and shadow beyond the dot: translucent and fading outwards, gone past the glow.
        const int near = alphaAt(image, cx + 14, cy);
        const int far = alphaAt(image, cx + 28, cy);
        EXPECT_GT(near, far);
        EXPECT_LT(near, 255);
        EXPECT_GT(far, 0);
        EXPECT_EQ(alphaAt(image, cx + 36, cy), 0);
        EXPECT_EQ(alphaAt(image, 600, 300), 0);
    }
}

TEST(MacLaserOverlayViewTest, SpotlightDimsTheScreenExceptARingedHole) {
    const QImage image =
        render(shown(LaserPointerStyle::spotlight, {0.5, 0.5}, LaserColorPreset::classicRed));
    EXPECT_EQ(alphaAt(image, 400, 300), 0);  // Centre of the hole: no dot, no dimmer.
    EXPECT_EQ(alphaAt(image, 400 + 120, 300), 0);
    EXPECT_TRUE(looksLike(image, 0, 0, kBlack, 0.65));
    EXPECT_TRUE(looksLike(image, kWidth - 1, kHeight - 1, kBlack, 0.65));
    // The ring of classic red is yellow; its inner half lies over the clear hole of radius 140.
    EXPECT_TRUE(looksLike(image, 400 + 139, 300, {1.0, 0.8, 0.0}, 0.88));
    EXPECT_TRUE(looksLike(image, 400, 300 - 140, {1.0, 0.8, 0.0}, 0.88));
}

TEST(MacLaserOverlayViewTest, SpotlightNearACornerIsClippedAndDimsTheRest) {
    const QImage image = render(shown(LaserPointerStyle::spotlight, {0, 1}, LaserColorPreset::electricCyan));
    EXPECT_EQ(alphaAt(image, 2, kHeight - 3), 0);
    EXPECT_EQ(alphaAt(image, 90, kHeight - 90), 0);
    EXPECT_TRUE(looksLike(image, kWidth - 1, 0, kBlack, 0.65));
    EXPECT_TRUE(looksLike(image, 300, kHeight - 1, kBlack, 0.65));
}

TEST(MacLaserOverlayViewTest, PenInkHasATranslucentOutlineAndTheCoreColour) {
    MacLaserOverlayState state = shown(LaserPointerStyle::pen, {0.75, 0.5}, LaserColorPreset::classicRed);
    state.trailPoints = {{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}};
    const QImage image = render(state);
    const RgbColor yellow{1.0, 0.8, 0.0};
    const RgbColor red = LaserColorPreset(LaserColorPreset::classicRed).baseColor();
    EXPECT_TRUE(looksLike(image, 350, 300, yellow, 1));
    EXPECT_TRUE(looksLike(image, 350, 300 + 6, red, 0.38, 6));
    EXPECT_TRUE(looksLike(image, 350, 300 - 6, red, 0.38, 6));
    EXPECT_EQ(alphaAt(image, 350, 300 + 10), 0);
    // The ink starts with a round cap at its first point; the dot sits on the last one.
    EXPECT_TRUE(looksLike(image, 200 - 2, 300, yellow, 1));
    EXPECT_TRUE(looksLike(image, 600, 300, kWhite, 1));

    // Another preset's ink core is its own tint.
    state.colorPreset = LaserColorPreset::emeraldGreen;
    EXPECT_TRUE(looksLike(render(state), 350, 300, state.colorPreset.penCoreColor(), 1));
}

TEST(MacLaserOverlayViewTest, PenWithOnePointDrawsOnlyTheDot) {
    MacLaserOverlayState state = shown(LaserPointerStyle::pen, {0.5, 0.5}, LaserColorPreset::magenta);
    state.trailPoints = {{0.5, 0.5}};
    const QImage withInk = render(state);
    state.style = LaserPointerStyle::dot;
    EXPECT_EQ(withInk, render(state));
}

TEST(MacLaserOverlayViewTest, InactiveStateDrawsNothing) {
    for (const LaserPointerStyle style :
         {LaserPointerStyle::dot, LaserPointerStyle::spotlight, LaserPointerStyle::pen}) {
        SCOPED_TRACE(style.rawValue());
        MacLaserOverlayState state = shown(style, {0.5, 0.5}, LaserColorPreset::classicRed);
        state.isActive = false;
        state.trailPoints = {{0.1, 0.1}, {0.9, 0.9}};
        QImage empty(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        EXPECT_EQ(render(state), empty);
    }
}

}  // namespace
}  // namespace zovovazi
