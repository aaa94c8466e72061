/*
 * Checks the baked cat images cell by cell against the letter grids and colour profiles behind
 * them. Most checks read the shared result of bakedByCat by roster index and animation state, and
 * match a baked frame to its FrameDef by position in the list. A second, simple version of the
 * layering rule works out which letter should win in a cell, and a colour lookup turns that letter
 * into the expected pixel. Two tests leave the shared result aside: one bakes a hand-made frame,
 * the other builds an image straight from bytes.
 */
#include "overlay/qt/CatwhirlBakedSprites.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <string>

namespace zovovazi {
namespace {

using namespace CatwhirlSpriteAtlas;

// Packs the four parsed components in the order QImage::pixel returns them, so both sides compare
// as plain numbers. The alpha is whatever parseHexRGBA gives for the string.
QRgb opaque(const std::string& hex) {
    const auto rgba = parseHexRGBA(hex);
    return qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// The letter that ends up in a cell once head and overlay are laid over the body.
char letterAt(const FrameDef& frame, const std::vector<std::string>& head, int column, int row) {
    char letter = frame.body[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // hx and hy are the head's top left corner within the frame, so subtracting them gives the
    // head's own cell: with hx 30, frame column 32 is head column 2.
    const int headRow = row - frame.hy;
    const int headColumn = column - frame.hx;
    // The head covers part of the frame and may hang over its edge, so cells outside its grid must
    // be left out before indexing.
    if (headRow >= 0 && headRow < kHeadHeight && headColumn >= 0 && headColumn < kHeadWidth) {
        const char headLetter = head[static_cast<std::size_t>(headRow)][static_cast<std::size_t>(headColumn)];
        // A dot is see-through and leaves the body's letter in place.
        if (headLetter != '.') {
            letter = headLetter;
        }
    }
    // The overlay comes last and so wins over the head. It is sparse: rows may be missing and a
    // row may be shorter than the frame, and in both cases the letter found so far stays.
    if (frame.overlay) {
        const auto found = frame.overlay->find(row);
        if (found != frame.overlay->end() && static_cast<std::size_t>(column) < found->second.size() &&
            found->second[static_cast<std::size_t>(column)] != '.') {
            letter = found->second[static_cast<std::size_t>(column)];
        }
    }
    return letter;
}

TEST(CatwhirlBakedSpritesTest, EveryCatHas135MirroredPairs) {
    const auto& baked = bakedByCat();
    // This has to be fatal, because the loops below index the roster and the baked list by the
    // same number.
    ASSERT_EQ(baked.size(), 9u);
    std::size_t pairs = 0;
    for (std::size_t cat = 0; cat < baked.size(); ++cat) {
        SCOPED_TRACE(roster()[cat].name);
        ASSERT_EQ(baked[cat].size(), 6u);
        for (const BakeStep& step : bakeSteps()) {
            const auto& frames = baked[cat].at(step.state);
            ASSERT_EQ(frames.size(), step.frames().size());
            for (const CatwhirlBakedFramePair& pair : frames) {
                ++pairs;
                EXPECT_EQ(pair.right.size(), QSize(36, 28));
                EXPECT_EQ(pair.right.format(), QImage::Format_RGBA8888_Premultiplied);
                EXPECT_EQ(pair.right.colorSpace(), QColorSpace(QColorSpace::SRgb));
                EXPECT_EQ(pair.left, pair.right.mirrored(true, false));
                // A frame equal to its own mirror image would not show which way the cat faces.
                EXPECT_NE(pair.left, pair.right);
            }
        }
    }
    // That is 9 cats with 15 frames each, summed over the bake steps.
    EXPECT_EQ(pairs, 135u);
}

TEST(CatwhirlBakedSpritesTest, BlinkChangesOnlyTheEyeRows) {
    for (std::size_t cat = 0; cat < 9; ++cat) {
        SCOPED_TRACE(roster()[cat].name);
        const auto& open = bakedByCat()[cat].at(CatwhirlAnimState::sitIdle);
        const auto& blink = bakedByCat()[cat].at(CatwhirlAnimState::sitBlink);
        for (std::size_t f = 0; f < open.size(); ++f) {
            // The head's row comes from the open-eyed frame and serves both images, so the
            // blinking head has to sit at the same height.
            const int hy = sitIdleFrames()[f].hy;
            for (int row = 0; row < 28; ++row) {
                bool rowDiffers = false;
                for (int column = 0; column < 36; ++column) {
                    rowDiffers |= open[f].right.pixel(column, row) != blink[f].right.pixel(column, row);
                }
                // The comparison works both ways: with hy 10, rows 14 to 16 must each differ
                // somewhere and the other 25 rows must be identical.
                EXPECT_EQ(rowDiffers, row >= hy + 4 && row <= hy + 6) << "frame " << f << " row " << row;
            }
        }
    }
}

TEST(CatwhirlBakedSpritesTest, CellsTakeTheirLettersColours) {
    for (std::size_t cat = 0; cat < 9; ++cat) {
        const CatwhirlCatProfile& profile = roster()[cat];
        SCOPED_TRACE(profile.name);
        for (const BakeStep& step : bakeSteps()) {
            const auto& pairs = bakedByCat()[cat].at(step.state);
            for (std::size_t f = 0; f < pairs.size(); ++f) {
                const FrameDef& frame = step.frames()[f];
                // The blinking head is used only when the step asks for it and the frame allows
                // it; otherwise the frame keeps its own head.
                const auto& head = step.useBlinkHead && frame.canBlink ? headBlink() : frame.head;
                const QImage& image = pairs[f].right;
                for (int row = 0; row < 28; ++row) {
                    for (int column = 0; column < 36; ++column) {
                        const char letter = letterAt(frame, head, column, row);
                        // Cells that are still a dot after all layers must be fully transparent,
                        // which is pixel value 0.
                        QRgb expected = 0;
                        // K and H have the same colour for all cats, while the other letters are
                        // looked up in the cat's profile.
                        if (letter == 'K') {
                            expected = opaque("#171821");
                        } else if (letter == 'H') {
                            expected = opaque("#FFFFFF");
                        } else if (letter != '.') {
                            expected = opaque(*resolveTokenHex(letter, profile));
                        }
                        // A fatal check ends the test at the first wrong cell instead of reporting
                        // up to 1008 cells per frame.
                        ASSERT_EQ(image.pixel(column, row), expected)
                            << "frame " << f << " column " << column << " row " << row;
                    }
                }
            }
        }
        // The raised paw is painted over everything else in the paws' colour.
        const FrameDef& raised = pawSwatFrames()[1];
        const QImage& image = bakedByCat()[cat].at(CatwhirlAnimState::pawSwat)[1].right;
        int pawCells = 0;
        for (const auto& [row, letters] : *raised.overlay) {
            for (std::size_t column = 0; column < letters.size(); ++column) {
                if (letters[column] == 'A') {
                    ++pawCells;
                    EXPECT_EQ(image.pixel(static_cast<int>(column), row), opaque(profile.paws));
                }
            }
        }
        // The count makes sure the loop above really met the paw; an overlay without the letter A
        // would otherwise pass unchecked.
        EXPECT_EQ(pawCells, 7);
    }
}

TEST(CatwhirlBakedSpritesTest, CollarAndBellShowLunasColoursOrShadeAndBib) {
    // Uncovered collar and bell cells, and a head placed mostly outside the frame.
    const FrameDef frame{30, 26, headOpen(), false, makeGrid({{2, "CCG"}}), std::nullopt};
    struct Row {
        std::size_t cat;
        std::string collar, bell;
    };
    // Cat 5 stands for a profile with a collar and bell of its own, the other three for profiles
    // that fall back on other colours.
    const std::vector<Row> rows = {
        {5, "#e11d48", "#fbbf24"},
        {0, "#cfd5e2", "#ffffff"},
        {3, "#20222d", "#ffffff"},
        {8, "#613e2e", "#9c6c54"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(roster()[row.cat].name);
        const auto pair = bakePair(frame, roster()[row.cat], false);
        ASSERT_TRUE(pair);
        // The grid puts "CCG" at the start of row 2: collar in columns 0 and 1, bell in column 2.
        EXPECT_EQ(pair->right.pixel(0, 2), opaque(row.collar));
        EXPECT_EQ(pair->right.pixel(1, 2), opaque(row.collar));
        EXPECT_EQ(pair->right.pixel(2, 2), opaque(row.bell));
        // Mirroring sends column c to 35 - c, so the collar's column 0 lands on 35 and the bell's
        // column 2 on 33.
        EXPECT_EQ(pair->left.pixel(35, 2), opaque(row.collar));
        EXPECT_EQ(pair->left.pixel(33, 2), opaque(row.bell));
        // The head's first two rows land on the last two of the frame, the rest is cut off.
        EXPECT_EQ(pair->right.pixel(32, 26), opaque(roster()[row.cat].outline));
        // With the head at (30, 26) this is its column 1 of row 1, and the pixel checked above is
        // its column 2 of row 0.
        EXPECT_EQ(pair->right.pixel(31, 27), opaque(roster()[row.cat].outline));
    }
}

TEST(CatwhirlBakedSpritesTest, ImageOwnsACopyAndRefusesBytesOfAnotherSize) {
    // Two pixels of four bytes each: the first becomes red 10 with full alpha, the second stays
    // all zero.
    std::vector<std::uint8_t> bytes(2 * 1 * 4, 0);
    bytes[0] = 10;
    bytes[3] = 255;
    const QImage image = makeImage(bytes, 2, 1);
    ASSERT_FALSE(image.isNull());
    // The source is changed after the image was made. A QImage that merely wrapped the buffer
    // would now show 99.
    bytes[0] = 99;
    EXPECT_EQ(image.pixel(0, 0), qRgba(10, 0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), 0u);
    // Three pixels would need 12 bytes, but there are 8.
    EXPECT_TRUE(makeImage(bytes, 3, 1).isNull());
    EXPECT_TRUE(makeImage(bytes, 0, 0).isNull());
    // A negative width must be refused by itself; multiplied out it would ask for -8 bytes.
    EXPECT_TRUE(makeImage({}, -1, 2).isNull());
}

}  // namespace
}  // namespace zovovazi
