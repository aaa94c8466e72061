/*
 * Paints the cat overlay onto a transparent picture and checks the result pixel by pixel. A test
 * puts cats or sparkles straight into the controller held by a CatwhirlRig, without running its
 * timer, and render turns that state into a QImage. Expected sprites come from scaledFrame and are
 * compared by showsFrame at a worked-out corner, while shadowTones measures the shadow colours
 * from a rendering that has no sprite. Several checks compare two renderings instead of naming
 * colours.
 */
#include "overlay/qt/CatwhirlOverlayLayerView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "overlay/qt/CatwhirlBakedSprites.h"
#include "tests/overlay/CatwhirlRig.h"

namespace zovovazi {
namespace {

using testing::CatwhirlRig;

// Must match the rig's starting stage, because renderings are compared with blank pictures of this
// size.
constexpr int kStageWidth = 1440;
constexpr int kStageHeight = 900;

QImage blank(int width = kStageWidth, int height = kStageHeight) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so comparisons with zero need this fill.
    image.fill(Qt::transparent);
    return image;
}

// The layer alone on a transparent stage; the painter's hints are as the scene leaves them, and must be
// again afterwards.
QImage render(const CatwhirlCatController& catwhirl) {
    // One pixel per stage point, so positions given to a cat can be used directly as pixel
    // coordinates.
    QImage image =
        blank(static_cast<int>(catwhirl.stageSize.width), static_cast<int>(catwhirl.stageSize.height));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto hints = painter.renderHints();
    paintCatwhirlOverlayLayerView(painter, catwhirl);
    // This has to be EXPECT: the fatal ASSERT macros work only in functions that return void.
    EXPECT_EQ(painter.renderHints(), hints);
    painter.end();
    return image;
}

CatwhirlVisitingCat makeCat(int rosterIdx, double x, double y, int facing = 1,
                            CatwhirlAnimState state = CatwhirlAnimState::gallop, int frame = 0,
                            double jumpZ = 0) {
    CatwhirlVisitingCat cat;
    cat.rosterIdx = rosterIdx;
    // An index outside 0 to 8 keeps the default profile, so tests can ask for a cat that does not
    // exist (9, -1, 100) without reading past the roster.
    if (rosterIdx >= 0 && rosterIdx < 9) {
        cat.profile = CatwhirlSpriteAtlas::roster()[static_cast<std::size_t>(rosterIdx)];
    }
    cat.x = x;
    cat.y = y;
    cat.facing = facing;
    cat.animState = state;
    cat.animFrame = frame;
    cat.jumpZ = jumpZ;
    return cat;
}

// The frame as the layer must show it: every sprite pixel an s x s square.
QImage scaledFrame(int rosterIdx, CatwhirlAnimState state, int frame, bool left, int s) {
    const auto& pair = CatwhirlSpriteAtlas::bakedByCat()[static_cast<std::size_t>(rosterIdx)].at(
        state)[static_cast<std::size_t>(frame)];
    // FastTransformation takes the nearest pixel, so a whole-number scale gives unmixed colours.
    // The format is the one blank uses, which keeps pixel values comparable.
    return (left ? pair.left : pair.right)
        .scaled(36 * s, 28 * s, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether the opaque pixels of the expected frame are in the image with their top-left corner at (left, top).
::testing::AssertionResult showsFrame(const QImage& image, const QImage& frame, int left, int top) {
    int opaque = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb expected = frame.pixel(x, y);
            // Elsewhere in the frame a shadow or another cat may show through, so only fully
            // opaque pixels are compared. Those must lie within the image, since reading outside
            // it gives no valid pixel.
            if (qAlpha(expected) != 255) {
                continue;
            }
            ++opaque;
            if (image.pixel(left + x, top + y) != expected) {
                return ::testing::AssertionFailure() << "sprite pixel (" << x << ", " << y << ") differs";
            }
        }
    }
    // Without this, an empty frame would match any picture.
    if (opaque == 0) {
        return ::testing::AssertionFailure() << "the frame has no opaque pixel";
    }
    return ::testing::AssertionSuccess();
}

// The shadows' tones: where only the outer one lies, and where the inner one lies over it.
struct ShadowTones {
    QRgb outer;
    QRgb inner;
};

ShadowTones shadowTones() {
    CatwhirlRig rig;
    rig.cat().activeCat = makeCat(9, 400, 500);
    // With no jump the inner shadow is 20 sprite pixels of 5 points, columns 350 to 449, and the
    // outer one adds 345 to 349 on the left. Column 345 therefore shows the outer tone alone and
    // column 400 both.
    const QImage image = render(rig.cat());
    return {image.pixel(400 - 55, 500), image.pixel(400, 500)};
}

TEST(CatwhirlOverlayLayerViewTest, SpriteIsCrispAtTheStagesPixelScaleAndMirrorsFacingLeft) {
    struct Row {
        Size stage;
        int s;
    };
    // A width of 540 is the narrowest here that still gives scale 5; one point less gives 4.
    for (const Row& row : {Row{{1440, 900}, 5}, Row{{540, 400}, 5}, Row{{539, 400}, 4}}) {
        SCOPED_TRACE(row.stage.width);
        CatwhirlRig rig;
        rig.cat().setStageSize(row.stage);
        // Positions are taken to whole points, halves away from zero: (200, 300).
        rig.cat().activeCat = makeCat(2, 199.5, 300.4, 1, CatwhirlAnimState::pawSwat, 1);
        const QImage right = render(rig.cat());
        // The position is 18 sprite pixels from the left edge and 26 from the top. At scale 5 the
        // corner is (110, 170), at scale 4 it is (128, 196).
        const int left = 200 - 18 * row.s;
        const int top = 300 - 26 * row.s;
        EXPECT_TRUE(
            showsFrame(right, scaledFrame(2, CatwhirlAnimState::pawSwat, 1, false, row.s), left, top));

        // Nothing outside the sprite and its shadow; inside, only the cat's colours, shadow tones or nothing.
        const ShadowTones tones = shadowTones();
        std::set<QRgb> allowed = {0, tones.outer, tones.inner};
        for (const char letter : std::string("OWBSDRAMQE12TUIPLCGKH")) {
            // The optional is dereferenced unchecked, so the string may hold only letters that
            // have a colour.
            const auto rgba = CatwhirlSpriteAtlas::parseHexRGBA(
                *CatwhirlSpriteAtlas::resolveTokenHex(letter, rig.cat().activeCat->profile));
            allowed.insert(qRgba(rgba[0], rgba[1], rgba[2], rgba[3]));
        }
        const QRect sprite(left, top, 36 * row.s, 28 * row.s);
        for (int y = 0; y < right.height(); ++y) {
            for (int x = 0; x < right.width(); ++x) {
                const QRgb pixel = right.pixel(x, y);
                if (!sprite.contains(x, y)) {
                    ASSERT_EQ(pixel, 0u) << x << ", " << y;
                } else {
                    ASSERT_TRUE(allowed.count(pixel)) << x << ", " << y << ": " << std::hex << pixel;
                }
            }
        }

        rig.cat().activeCat->facing = -1;
        const QImage leftFacing = render(rig.cat());
        // The sprite box is centred on column 200 (110 to 289 at scale 5), so mirroring the
        // cut-out also maps the shadow onto itself.
        EXPECT_EQ(leftFacing.copy(sprite), right.copy(sprite).mirrored(true, false));
        EXPECT_TRUE(
            showsFrame(leftFacing, scaledFrame(2, CatwhirlAnimState::pawSwat, 1, true, row.s), left, top));
    }
}

TEST(CatwhirlOverlayLayerViewTest, ShadowNarrowsOnTheFeetLineAsTheSpriteRises) {
    struct Row {
        double jumpZ;
        int pixels;
    };
    const ShadowTones tones = shadowTones();
    // The widths fit a loss of one sprite pixel per 5.5 points of jump, down to 11: a jump of 33
    // takes 6 from 20 and leaves 14, 49.5 takes 9, and higher jumps change nothing more.
    for (const Row& row : {Row{0, 20}, Row{33, 14}, Row{49.5, 11}, Row{60, 11}, Row{500, 11}}) {
        SCOPED_TRACE(row.jumpZ);
        CatwhirlRig rig;
        // Roster index 9 is no cat: the shadows alone.
        rig.cat().activeCat = makeCat(9, 400, 500, 1, CatwhirlAnimState::pounceLeap, 0, row.jumpZ);
        const QImage shadows = render(rig.cat());
        // Ten rows on the feet line: the inner shadow with the outer one a sprite pixel wider on each side.
        for (int y = 495; y < 505; ++y) {
            int innerPixels = 0;
            int outerPixels = 0;
            int first = -1;
            int last = -1;
            for (int x = 0; x < kStageWidth; ++x) {
                const QRgb pixel = shadows.pixel(x, y);
                if (pixel == tones.inner) {
                    ++innerPixels;
                    first = first < 0 ? x : first;
                    last = x;
                } else if (pixel == tones.outer) {
                    ++outerPixels;
                } else {
                    ASSERT_EQ(pixel, 0u) << x << ", " << y;
                }
            }
            EXPECT_EQ(innerPixels, row.pixels * 5) << "row " << y;
            EXPECT_EQ(outerPixels, 10) << "row " << y;
            // Equal only if the inner shadow is one run without gaps.
            EXPECT_EQ(last - first + 1, innerPixels);
            // The tolerance is for odd widths: 11 sprite pixels are 55 points, which cannot be
            // centred exactly on a pixel boundary.
            EXPECT_NEAR((first + last + 1) / 2.0, 400, 1);
        }
        EXPECT_EQ(shadows.copy(0, 0, kStageWidth, 495), blank(kStageWidth, 495));
        EXPECT_EQ(shadows.copy(0, 505, kStageWidth, 395), blank(kStageWidth, 395));

        // A jump of 500 would put the sprite's top at 370 - 500 = -130, outside the picture, where
        // showsFrame cannot read.
        if (row.jumpZ > 100) {
            continue;
        }
        // A cat in the same place: the sprite rises by the jump, the shadow stays where it was.
        rig.cat().activeCat->rosterIdx = 4;
        const QImage cat = render(rig.cat());
        // Rounds halves away from zero as the layer does: 49.5 lifts by 50, which puts the top at
        // 320.
        const int lift = static_cast<int>(std::round(row.jumpZ));
        EXPECT_TRUE(showsFrame(cat, scaledFrame(4, CatwhirlAnimState::pounceLeap, 0, false, 5), 400 - 90,
                               500 - 130 - lift));
        // Unlifted, the sprite box reaches down to row 509 and can cover the shadow. A lift of 33
        // ends it at row 476, clear of the band compared here.
        if (lift > 15) {
            EXPECT_EQ(cat.copy(0, 490, kStageWidth, 20), shadows.copy(0, 490, kStageWidth, 20));
        }
    }
}

TEST(CatwhirlOverlayLayerViewTest, CatLowerOnTheStageIsInFront) {
    struct Row {
        double activeY, departingY;
        bool departingInFront;
    };
    // The last row is the tie: at equal heights the departing cat is in front.
    for (const Row& row : {Row{500, 520, true}, Row{520, 500, false}, Row{500, 500, true}}) {
        SCOPED_TRACE(::testing::Message() << row.activeY << " / " << row.departingY);
        CatwhirlRig rig;
        const CatwhirlVisitingCat active = makeCat(0, 600, row.activeY);
        const CatwhirlVisitingCat departing = makeCat(3, 610, row.departingY, -1);
        rig.cat().activeCat = active;
        rig.cat().departingCat = departing;
        const QImage both = render(rig.cat());

        CatwhirlRig alone;
        // The front cat is drawn alone as the reference; where it is opaque, the picture of both
        // must be identical.
        alone.cat().activeCat = row.departingInFront ? departing : active;
        const QImage front = render(alone.cat());
        int covered = 0;
        for (int y = 300; y < 560; ++y) {
            for (int x = 480; x < 740; ++x) {
                if (qAlpha(front.pixel(x, y)) == 255) {
                    ++covered;
                    ASSERT_EQ(both.pixel(x, y), front.pixel(x, y)) << x << ", " << y;
                }
            }
        }
        // Guards against a loop that compared next to nothing; the line after it proves that the
        // cat behind leaves some trace.
        EXPECT_GT(covered, 1000);
        EXPECT_NE(both, front);
    }

    // One cat alone is drawn whichever role it has.
    CatwhirlRig rig;
    rig.cat().departingCat = makeCat(3, 610, 500, -1);
    const QImage departing = render(rig.cat());
    rig.cat().activeCat = rig.cat().departingCat;
    // Cleared so that the same cat is not drawn twice, once in each role.
    rig.cat().departingCat.reset();
    EXPECT_EQ(render(rig.cat()), departing);
}

TEST(CatwhirlOverlayLayerViewTest, FrameIndexWrapsAndAMissingCatDrawsItsShadowsOnly) {
    struct Row {
        int rosterIdx;
        CatwhirlAnimState state;
        int frame;
        int rosterIdxAlike;
        int frameAlike;
    };
    // Gallop has four frames, so 7 wraps to 3. A negative index counts by its size: -5 becomes 5
    // and wraps to 1, not to 3. For a cat outside the roster neither the frame nor the particular
    // index matters.
    const std::vector<Row> rows = {
        {5, CatwhirlAnimState::gallop, 7, 5, 3},    {5, CatwhirlAnimState::gallop, -5, 5, 1},
        {5, CatwhirlAnimState::pawSwat, 4, 5, 1},   {5, CatwhirlAnimState::crouchWiggle, 2, 5, 0},
        {9, CatwhirlAnimState::gallop, 0, 9, 3},    {-1, CatwhirlAnimState::gallop, 0, 9, 0},
        {100, CatwhirlAnimState::sitIdle, 1, 9, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.rosterIdx << " frame " << row.frame);
        CatwhirlRig rig;
        rig.cat().activeCat = makeCat(row.rosterIdx, 700, 600, 1, row.state, row.frame);
        const QImage drawn = render(rig.cat());
        rig.cat().activeCat = makeCat(row.rosterIdxAlike, 700, 600, 1, row.state, row.frameAlike);
        EXPECT_EQ(drawn, render(rig.cat()));
    }
    // Shadows only: nothing above the feet line's band.
    CatwhirlRig rig;
    rig.cat().activeCat = makeCat(9, 700, 600);
    EXPECT_EQ(render(rig.cat()).copy(0, 0, kStageWidth, 595), blank(kStageWidth, 595));
}

TEST(CatwhirlOverlayLayerViewTest, SparkleIsASquareOfItsColourFadingWithItsLife) {
    struct Row {
        double x, y, life;
        int left, top;
        int alpha;
    };
    // Positions round halves away from zero, then the square starts two pixels before: 100.5 gives
    // 101 and 99, -0.5 gives -1 and -3. The alphas fit 0.85 times life, held between 0 and 1,
    // times 255: life 0.5 gives 108, life 2 is capped at 255 and a negative life gives 0.
    const std::vector<Row> rows = {
        // The square covers the five pixels around the one at the rounded position.
        {100.4, 200.6, 1, 98, 199, 217}, {100.5, 200.5, 0.5, 99, 199, 108}, {100, 200, 2, 98, 198, 255},
        {-0.5, 10, 1, -3, 8, 217},       {300, 300, -0.2, 298, 298, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.x << ", " << row.y << " life " << row.life);
        CatwhirlRig rig;
        CatwhirlSparkle sparkle;
        sparkle.x = row.x;
        sparkle.y = row.y;
        sparkle.life = row.life;
        sparkle.color = RgbColor{0.2, 0.4, 0.8};
        rig.cat().sparkles = {sparkle};
        const QImage image = render(rig.cat());
        for (int y = row.top - 2; y < row.top + 7; ++y) {
            for (int x = row.left - 2; x < row.left + 7; ++x) {
                // For the sparkle at the left edge only columns 0 and 1 of the square are on the
                // picture.
                if (x < 0 || y < 0) {
                    continue;
                }
                const QColor pixel = image.pixelColor(x, y);
                const bool inside = x >= row.left && x < row.left + 5 && y >= row.top && y < row.top + 5;
                if (!inside || row.alpha == 0) {
                    ASSERT_EQ(pixel.alpha(), 0) << x << ", " << y;
                    continue;
                }
                ASSERT_NEAR(pixel.alpha(), row.alpha, 1) << x << ", " << y;
                // The colour parts times 255 are 51, 102 and 204. Premultiplied storage rounds
                // them at partial alpha, hence the tolerance.
                ASSERT_NEAR(pixel.red(), 51, 2);
                ASSERT_NEAR(pixel.green(), 102, 2);
                ASSERT_NEAR(pixel.blue(), 204, 2);
            }
        }
    }
}

}  // namespace
}  // namespace zovovazi
