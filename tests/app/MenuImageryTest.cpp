/*
 * Checks the menu's pictures by reading their pixels and comparing cache keys, with no menu shown.
 * Colour swatches are sampled at the centre, outside the disc and on the rim, while emoji pictures
 * are scanned for saturated pixels. The last test asks one MenuImagery twice for the same pictures
 * to prove that they are kept and not drawn again.
 */
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "app/qt/MenuImagery.h"

namespace zovovazi::testing {
namespace {

// The images are drawn at twice their logical size; these are physical pixels.
constexpr int kCentre = 15;

QColor expectedColour(const RgbColor& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue));
}

// 15 logical units at a ratio of 2 make 30 by 30 physical pixels, which is why the tests below use
// 29 as the last index and 15 as the centre.
void expectLogicalSize(const QImage& image) {
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(15, 15));
    EXPECT_EQ(image.devicePixelRatio(), 2);
}

TEST(MenuImageryTest, SwatchIsADiscOfTheBaseColourWithALighterRim) {
    MenuImagery imagery;
    for (const LaserColorPreset preset : LaserColorPreset::allCases()) {
        SCOPED_TRACE(std::string(preset.rawValue()));
        const QImage& swatch = imagery.menuSwatchImage(preset);
        expectLogicalSize(swatch);
        const QColor fill = swatch.pixelColor(kCentre, kCentre);
        const QColor base = expectedColour(preset.baseColor());
        EXPECT_EQ(fill.alpha(), 255);
        // One step of tolerance per channel allows for rounding when the colour is painted.
        EXPECT_NEAR(fill.red(), base.red(), 1);
        EXPECT_NEAR(fill.green(), base.green(), 1);
        EXPECT_NEAR(fill.blue(), base.blue(), 1);
        // Corners, and points just outside the disc on each side.
        for (const QPoint outside :
             {QPoint(0, 0), QPoint(29, 0), QPoint(0, 29), QPoint(29, 29), QPoint(1, kCentre),
              QPoint(28, kCentre), QPoint(kCentre, 1), QPoint(kCentre, 28)}) {
            EXPECT_EQ(swatch.pixelColor(outside).alpha(), 0) << outside.x() << "," << outside.y();
        }
        // Just inside the left edge the white rim lies over the fill.
        const QColor rim = swatch.pixelColor(3, kCentre);
        // A channel that is already at 255 cannot rise, so each one is only required not to fall.
        // The sum below demands the real difference: a fill of 255, 0, 0 would need a rim whose
        // channels add up to at least 286.
        EXPECT_GE(rim.red(), fill.red());
        EXPECT_GE(rim.green(), fill.green());
        EXPECT_GE(rim.blue(), fill.blue());
        EXPECT_GT(rim.red() + rim.green() + rim.blue(), fill.red() + fill.green() + fill.blue() + 30);
    }
}

TEST(MenuImageryTest, EmojiIconsAreDrawnInColour) {
    MenuImagery imagery;
    // Holds pointers to the images inside imagery, so they must stay valid while the trail icons
    // are requested in the loop below.
    std::vector<std::pair<std::string, const QImage*>> icons = {{"sparkles", &imagery.sparkles()},
                                                                {"cat", &imagery.cat()}};
    for (const LaserTrailStyle style : LaserTrailStyle::allCases()) {
        icons.emplace_back(std::string(style.rawValue()), &imagery.menuIconImage(style));
    }
    for (const auto& [name, image] : icons) {
        SCOPED_TRACE(name);
        expectLogicalSize(*image);
        // A missing emoji font draws a grey box or nothing; the emoji font draws coloured pixels.
        int coloured = 0;
        for (int y = 0; y < image->height(); ++y) {
            for (int x = 0; x < image->width(); ++x) {
                const QColor pixel = image->pixelColor(x, y);
                // Saturation runs from 0 to 255 and is 0 for any grey, so a grey placeholder box
                // adds nothing. The alpha test leaves out faint edge pixels.
                coloured += pixel.alpha() > 128 && pixel.hsvSaturation() > 100 ? 1 : 0;
            }
        }
        // More than 20 of the 900 pixels is a low bar, which leaves room for emoji that are
        // largely white, grey or black.
        EXPECT_GT(coloured, 20);
    }
}

// Qt gives copies of an image or icon the same cache key and a newly made one a different key, so
// equal keys show that the stored picture came back.
TEST(MenuImageryTest, EachImageIsMadeOnceAndHandedOutAgain) {
    MenuImagery imagery;
    // All six keys are taken before any request is repeated, so each picture has to survive the
    // making of the others.
    const qint64 swatch = imagery.menuSwatchImage(LaserColorPreset::magenta).cacheKey();
    const qint64 trail = imagery.menuIconImage(LaserTrailStyle::comet).cacheKey();
    const qint64 sparkles = imagery.sparkles().cacheKey();
    const qint64 cat = imagery.cat().cacheKey();
    const qint64 swatchIcon = imagery.icon(LaserColorPreset::magenta).cacheKey();
    const qint64 catIcon = imagery.icon(MenuEmojiIcon::cat).cacheKey();
    EXPECT_EQ(imagery.menuSwatchImage(LaserColorPreset::magenta).cacheKey(), swatch);
    EXPECT_EQ(imagery.menuIconImage(LaserTrailStyle::comet).cacheKey(), trail);
    EXPECT_EQ(imagery.sparkles().cacheKey(), sparkles);
    EXPECT_EQ(imagery.cat().cacheKey(), cat);
    EXPECT_EQ(imagery.icon(LaserColorPreset::magenta).cacheKey(), swatchIcon);
    EXPECT_EQ(imagery.icon(MenuEmojiIcon::cat).cacheKey(), catIcon);
    // Guards against a cache that ignores the preset and hands out one swatch for every colour.
    EXPECT_NE(imagery.menuSwatchImage(LaserColorPreset::classicRed).cacheKey(), swatch);
    // An empty MenuIcon has to give a null icon, while a style not requested earlier in this test
    // still has to give a drawn one.
    EXPECT_TRUE(imagery.icon(MenuIcon()).isNull());
    EXPECT_FALSE(imagery.icon(LaserTrailStyle::etch).isNull());
}

}  // namespace
}  // namespace zovovazi::testing
