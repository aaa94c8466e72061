/*
 * Renders pointer states into transparent images and samples single pixels whose colour and
 * opacity are known from the geometry. The first group of tests paints the state alone at 800 x
 * 600, with an empty trail and no cat. The second group adds a cat on a 1440 x 900 stage, and
 * compares the result with the cat layer painted by itself or with the same scene scaled down.
 * Positions are given as fractions of the stage, so the expected pixels are those fractions times
 * its width and height.
 */
#include "overlay/qt/MacLaserOverlayView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include "overlay/CatwhirlCatController.h"
#include "overlay/LaserTrailController.h"
#include "overlay/qt/CatwhirlOverlayLayerView.h"
#include "platform/JsonUserDefaults.h"
#include "tests/overlay/CatwhirlRig.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The scene of the state alone, without a trail or a cat.
QImage render(const MacLaserOverlayState& state, OverlayBackdrop backdrop = OverlayBackdrop::composited) {
    // The controllers are built once and shared by the calls. They are const, so no test can leave
    // a trail or cat behind for the next, and they are declared after the clock and queue they are
    // built on.
    static testing::FakeClock clock;
    static testing::ManualMainQueue queue(clock);
    static const JsonUserDefaults defaults;
    static SeededRandomSource random(1);
    static const LaserTrailController trail(clock, queue, defaults, random);
    static const CatwhirlCatController cat(clock, queue, defaults, random);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMacLaserOverlayView(painter, QSizeF(kWidth, kHeight), state, trail, cat, backdrop);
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
    // Rounds to the nearest step: 0.65 becomes 166, 0.88 becomes 224 and 0.38 becomes 97.
    return static_cast<int>(std::lround(component * 255));
}

// The pixel's colour and opacity, each within a tolerance of a few steps of 255.
::testing::AssertionResult looksLike(const QImage& image, int x, int y, const RgbColor& colour,
                                     double opacity, int tolerance = 4) {
    // The image stores premultiplied values, but pixelColor divides the opacity out again, so a
    // translucent pixel can be compared with its full colour. That division enlarges rounding
    // errors: at alpha 97 one stored step is about 2.6 steps of the result, hence the tolerance.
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
    // The centre is 0.25 * 800 = 200 and 0.5 * 600 = 300. Six pixels out, the white core has
    // already given way to the base colour.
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
        // The glow has to end by 36 pixels. Other tests rely on this when they treat pixels more
        // than 40 away as untouched by the dot.
        EXPECT_EQ(alphaAt(image, cx + 36, cy), 0);
        EXPECT_EQ(alphaAt(image, 600, 300), 0);
    }
}

TEST(MacLaserOverlayViewTest, SpotlightDimsTheScreenExceptARingedHole) {
    const QImage image =
        render(shown(LaserPointerStyle::spotlight, {0.5, 0.5}, LaserColorPreset::classicRed));
    EXPECT_EQ(alphaAt(image, 400, 300), 0);  // Centre of the hole: no dot, no dimmer.
    // 120 pixels from the centre is still inside the ring's inner edge, so the hole is clear right
    // up to the ring.
    EXPECT_EQ(alphaAt(image, 400 + 120, 300), 0);
    EXPECT_TRUE(looksLike(image, 0, 0, kBlack, 0.65));
    EXPECT_TRUE(looksLike(image, kWidth - 1, kHeight - 1, kBlack, 0.65));
    // The ring of classic red is yellow; its inner half lies over the clear hole of radius 140.
    EXPECT_TRUE(looksLike(image, 400 + 139, 300, {1.0, 0.8, 0.0}, 0.88));
    EXPECT_TRUE(looksLike(image, 400, 300 - 140, {1.0, 0.8, 0.0}, 0.88));
}

TEST(MacLaserOverlayViewTest, SpotlightOnAShapedBackdropIsItsRingAlone) {
    const QImage image =
        render(shown(LaserPointerStyle::spotlight, {0.5, 0.5}, LaserColorPreset::classicRed), OverlayBackdrop::shaped);
    EXPECT_TRUE(looksLike(image, 400 + 139, 300, {1.0, 0.8, 0.0}, 0.88));
    // Row 440 is just outside the radius of 140. It can be sampled here because there is no dimmer
    // beneath to raise its opacity.
    EXPECT_TRUE(looksLike(image, 400, 300 + 140, {1.0, 0.8, 0.0}, 0.88));
    EXPECT_EQ(alphaAt(image, 400, 300), 0);
    EXPECT_EQ(alphaAt(image, 400 + 120, 300), 0);
    // These three points, beyond the ring and in two corners, would be at 0.65 on a composited
    // backdrop.
    EXPECT_EQ(alphaAt(image, 400 + 150, 300), 0);
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
    EXPECT_EQ(alphaAt(image, kWidth - 1, kHeight - 1), 0);
}

TEST(MacLaserOverlayViewTest, SpotlightNearACornerIsClippedAndDimsTheRest) {
    // A y of 1 is the bottom edge, so the centre is at (0, 600) and about a quarter of the hole is
    // on the image.
    const QImage image = render(shown(LaserPointerStyle::spotlight, {0, 1}, LaserColorPreset::electricCyan));
    EXPECT_EQ(alphaAt(image, 2, kHeight - 3), 0);
    // The distance to the centre is about 127, within the radius of 140, so this checks the hole
    // along its diagonal.
    EXPECT_EQ(alphaAt(image, 90, kHeight - 90), 0);
    EXPECT_TRUE(looksLike(image, kWidth - 1, 0, kBlack, 0.65));
    EXPECT_TRUE(looksLike(image, 300, kHeight - 1, kBlack, 0.65));
}

TEST(MacLaserOverlayViewTest, PenInkHasATranslucentOutlineAndTheCoreColour) {
    MacLaserOverlayState state = shown(LaserPointerStyle::pen, {0.75, 0.5}, LaserColorPreset::classicRed);
    // The points are at x = 200, 400 and 600 on row 300. Column 350 is between two of them and far
    // enough from the dot at 600 to show ink alone.
    state.trailPoints = {{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}};
    const QImage image = render(state);
    const RgbColor yellow{1.0, 0.8, 0.0};
    const RgbColor red = LaserColorPreset(LaserColorPreset::classicRed).baseColor();
    EXPECT_TRUE(looksLike(image, 350, 300, yellow, 1));
    // Six rows off the centre line the core has ended and the outline is left; at ten rows the
    // outline has ended too. The wider tolerance allows for the low opacity.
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
    // A line needs two points. Equality of the whole images shows that the single point adds no
    // stray pixel, not even under the dot.
    EXPECT_EQ(withInk, render(state));
}

TEST(MacLaserOverlayViewTest, InactiveStateDrawsNothing) {
    for (const LaserPointerStyle style :
         {LaserPointerStyle::dot, LaserPointerStyle::spotlight, LaserPointerStyle::pen}) {
        SCOPED_TRACE(style.rawValue());
        MacLaserOverlayState state = shown(style, {0.5, 0.5}, LaserColorPreset::classicRed);
        state.isActive = false;
        // Two distinct points would give the pen a visible line, so an empty image shows that the
        // inactive flag wins over the ink.
        state.trailPoints = {{0.1, 0.1}, {0.9, 0.9}};
        QImage empty(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        EXPECT_EQ(render(state), empty);
    }
}

// A stage of 1440 x 900 points with a gallop cat of the roster whose feet are at (x, y).
class SceneWithACat {
  public:
    SceneWithACat(double x, double y) {
        CatwhirlVisitingCat cat;
        cat.rosterIdx = 2;
        cat.x = x;
        cat.y = y;
        rig.cat().activeCat = cat;
    }

    // The scene painted at the stage size, into an image of the given size.
    QImage render(const MacLaserOverlayState& state, int width = 1440, int height = 900) const {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The painter maps stage units to image pixels while the view is still told the full stage
        // size. At 960 x 600 both factors are 2/3, so the scene shrinks as a whole instead of
        // being laid out anew.
        painter.scale(width / 1440.0, height / 900.0);
        paintMacLaserOverlayView(painter, QSizeF(1440, 900), state, trail, rig.cat(),
                                 OverlayBackdrop::composited);
        painter.end();
        return image;
    }

    // The cat painted alone serves as the reference for what the full scene should leave
    // unchanged.
    QImage layer() const {
        QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintCatwhirlOverlayLayerView(painter, rig.cat());
        painter.end();
        return image;
    }

    // Mutable because the const painting methods call rig.cat(), which hands out a controller that
    // can be changed. The trail below is built from the rig, so the rig has to be declared first.
    mutable testing::CatwhirlRig rig;
    LaserTrailController trail{rig.clock, rig.queue, rig.defaults, rig.random};
};

// The smallest rectangle holding every opaque pixel in the given area.
QRect opaqueBounds(const QImage& image, const QRect& area) {
    // Uniting a null QRect with a pixel gives that pixel, so no special first case is needed. If
    // no pixel is opaque the result stays null and counts as empty.
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

TEST(MacLaserOverlayViewTest, CatShowsBelowTheDotAlsoWithoutTheLaser) {
    // The cat's sprite spans x 630 to 810 and y 390 to 530, over the dot at (720, 450).
    const SceneWithACat scene(720, 520);
    MacLaserOverlayState state = shown(LaserPointerStyle::dot, {0.5, 0.5}, LaserColorPreset::emeraldGreen);
    const QImage withDot = scene.render(state);
    const QImage cat = scene.layer();
    EXPECT_TRUE(looksLike(withDot, 720, 450, kWhite, 1));
    EXPECT_TRUE(looksLike(withDot, 720 + 6, 450, state.colorPreset.baseColor(), 1));
    // If the cat were already the same colour here, the checks above couldn't tell whether the dot
    // was painted over it.
    EXPECT_NE(cat.pixel(720, 450), withDot.pixel(720, 450));
    // Beyond the glow the cat is as the layer draws it.
    int catPixels = 0;
    for (int y = 380; y < 540; ++y) {
        for (int x = 620; x < 820; ++x) {
            if (std::hypot(x - 720, y - 450) > 40) {
                catPixels += qAlpha(cat.pixel(x, y)) == 255 ? 1 : 0;
                // ASSERT stops at the first difference, which avoids thousands of failures from
                // one shifted sprite.
                ASSERT_EQ(withDot.pixel(x, y), cat.pixel(x, y)) << x << ", " << y;
            }
        }
    }
    // Guards against comparing two blank areas, which would also be equal.
    EXPECT_GT(catPixels, 5000);

    // The laser gone: the cat alone, also in spotlight style.
    state.isActive = false;
    EXPECT_EQ(scene.render(state), cat);
    state.style = LaserPointerStyle::spotlight;
    EXPECT_EQ(scene.render(state), cat);
}

TEST(MacLaserOverlayViewTest, SceneScaledIntoASmallerImageKeepsTheCatBesideTheDot) {
    const SceneWithACat scene(900, 600);
    const MacLaserOverlayState state =
        shown(LaserPointerStyle::dot, {0.25, 0.5}, LaserColorPreset::classicRed);
    const QImage full = scene.render(state);
    const QImage small = scene.render(state, 960, 600);
    EXPECT_TRUE(looksLike(full, 360, 450, kWhite, 1));
    EXPECT_TRUE(looksLike(small, 240, 300, kWhite, 1));
    const QRect catInFull = opaqueBounds(full, QRect(700, 350, 400, 300));
    // The search areas hold the cat but not the dot at x = 360 or 240, whose opaque pixels would
    // stretch the bounds.
    const QRect catInSmall = opaqueBounds(small, QRect(460, 230, 270, 200));
    ASSERT_FALSE(catInFull.isEmpty());
    // A left edge at 810, say, should land at 540. Edge pixels that are partly covered after
    // scaling are not opaque and drop out, so a small shift is accepted.
    EXPECT_NEAR(catInSmall.left(), catInFull.left() * 2 / 3.0, 1.5);
    EXPECT_NEAR(catInSmall.top(), catInFull.top() * 2 / 3.0, 1.5);
    EXPECT_NEAR(catInSmall.right(), catInFull.right() * 2 / 3.0, 1.5);
    EXPECT_NEAR(catInSmall.bottom(), catInFull.bottom() * 2 / 3.0, 1.5);
}

}  // namespace
}  // namespace zovovazi
