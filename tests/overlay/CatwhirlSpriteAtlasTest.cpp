/*
 * Checks the sprite data that the overlay draws from: hex colour parsing, grid building, the
 * letter-to-colour lookup, the cat roster and the animation frames. Most tests walk a table of
 * inputs with expected results and use SCOPED_TRACE to name the failing row. The parts build on
 * one another: frame bodies are 28 x 36 letter grids of the shape makeGrid gives, and their
 * letters must resolve to a colour for a roster cat.
 */
#include "overlay/CatwhirlSpriteAtlas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zovovazi {
namespace {

using namespace CatwhirlSpriteAtlas;

using Rgba = std::array<std::uint8_t, 4>;
// The fallback for unreadable text, so a bad colour shows as solid black instead of leaving a
// hole.
constexpr Rgba kOpaqueBlack = {0, 0, 0, 255};

TEST(CatwhirlSpriteAtlasTest, ParsesSixHexDigitsAndOtherwiseGivesOpaqueBlack) {
    struct Row {
        const char* text;
        Rgba expected;
    };
    // The leading # is optional, outer spaces are ignored and either case is accepted. The signed
    // texts and the one with an inner space have six characters after any #, so checking the
    // length alone would let them through.
    const std::vector<Row> rows = {
        {"#23232b", {0x23, 0x23, 0x2b, 255}},
        {" #FFFFFF ", {255, 255, 255, 255}},
        {"23232b", {0x23, 0x23, 0x2b, 255}},
        {"#e11d48", {0xe1, 0x1d, 0x48, 255}},
        {"#2323", kOpaqueBlack},
        {"#23232b0", kOpaqueBlack},
        {"+12345", kOpaqueBlack},
        {"-12345", kOpaqueBlack},
        {"zzzzzz", kOpaqueBlack},
        {"#23 32b", kOpaqueBlack},
        {"", kOpaqueBlack},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseHexRGBA(row.text), row.expected);
    }
}

TEST(CatwhirlSpriteAtlasTest, GridRowsAreCutPaddedOrTransparent) {
    const std::string forty = "OBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBOWW";
    // Covers the three kinds of row: one too long for 36 columns, one short with outer spaces, and
    // one in the last row, 27. Rows not named must come out as dots.
    const std::vector<std::string> grid = makeGrid({{0, forty}, {5, "  OBO "}, {27, "A"}});
    ASSERT_EQ(grid.size(), 28u);
    for (const std::string& row : grid) {
        EXPECT_EQ(row.size(), 36u);
    }
    EXPECT_EQ(grid[0], forty.substr(0, 36));
    // The outer spaces are dropped before padding, so the letters start in column 0: 3 letters and
    // 33 dots make 36.
    EXPECT_EQ(grid[5], "OBO" + std::string(33, '.'));
    EXPECT_EQ(grid[27], "A" + std::string(35, '.'));
    EXPECT_EQ(grid[1], std::string(36, '.'));
    EXPECT_EQ(grid[26], std::string(36, '.'));
}

TEST(CatwhirlSpriteAtlasTest, LettersResolveToTheCatsColours) {
    const CatwhirlCatProfile& snowbell = roster()[0];
    const CatwhirlCatProfile& luna = roster()[5];
    struct Row {
        char letter;
        const CatwhirlCatProfile& cat;
        std::optional<std::string> expected;
    };
    // Letters are case-sensitive: a small b has no colour although B is a valid letter. Results
    // are compared as text, so the case of the hex digits counts too. K gives the same colour for
    // both cats, while S and the others taken from the profile can differ.
    const std::vector<Row> rows = {
        {'O', snowbell, "#23232b"}, {'I', snowbell, "#2563eb"}, {'L', snowbell, "#3d3340"},
        {'C', snowbell, "#cfd5e2"},  // No collar: the shade.
        {'G', snowbell, "#ffffff"},  // No bell: the bib.
        {'C', luna, "#e11d48"},     {'G', luna, "#fbbf24"},     {'S', luna, "#353954"},
        {'K', snowbell, "#171821"}, {'K', luna, "#171821"},     {'H', luna, "#FFFFFF"},
        {'.', luna, std::nullopt},  {'x', luna, std::nullopt},  {'b', snowbell, std::nullopt},
        {' ', luna, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "'" << row.letter << "' of " << row.cat.name);
        EXPECT_EQ(resolveTokenHex(row.letter, row.cat), row.expected);
    }
}

TEST(CatwhirlSpriteAtlasTest, RosterHoldsTheNineCatsInOrder) {
    const std::vector<std::string> names = {"Snowbell", "Mochi", "Marmalade", "Oreo", "Sakura",
                                            "Luna",     "Misty", "Biscuit",   "Cocoa"};
    // Fatal on a mismatch, because the loop below indexes the roster by the positions in names.
    ASSERT_EQ(roster().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // The stored index starts at 1 while the roster position starts at 0: Snowbell is at
        // position 0 with index 1. Code that looks up a cat by position must not use this field
        // unchanged.
        EXPECT_EQ(roster()[i].index, static_cast<int>(i) + 1);
        EXPECT_EQ(roster()[i].name, names[i]);
        // Luna alone has a collar and a bell; for the other cats both stay empty, which is what
        // makes the C and G letters fall back.
        EXPECT_EQ(roster()[i].collar.has_value(), names[i] == "Luna");
        EXPECT_EQ(roster()[i].bell.has_value(), names[i] == "Luna");
    }
    EXPECT_EQ(roster()[4].coatType, "Cream Ragdoll");
    EXPECT_EQ(roster()[8].mouth, "#331f17");
}

TEST(CatwhirlSpriteAtlasTest, FrameSetsHaveTheirCountsAndKeepLettersToTheirRows) {
    std::vector<std::size_t> counts;
    for (const BakeStep& step : bakeSteps()) {
        counts.push_back(step.frames().size());
    }
    // Comparing the whole list fixes the number of bake steps and their order as well as the frame
    // counts.
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2, 3, 4, 2, 2}));

    struct Row {
        const char* name;
        const std::vector<FrameDef>& frames;
        std::size_t index;
        int firstRow, lastRow;
        int hx, hy;
        const std::vector<std::string>& head;
        bool canBlink;
    };
    // The two numbers after the frame index are the first and last body rows that hold letters,
    // both inclusive: gallop 2 uses rows 9 to 22.
    const std::vector<Row> rows = {
        {"sitIdle 0", sitIdleFrames(), 0, 11, 26, 17, 3, headOpen(), true},
        {"sitIdle 1", sitIdleFrames(), 1, 10, 26, 17, 4, headOpen(), true},
        {"pawSwat 0", pawSwatFrames(), 0, 11, 26, 17, 3, headOpen(), false},
        {"pawSwat 1", pawSwatFrames(), 1, 10, 26, 17, 2, headHappy(), false},
        {"pawSwat 2", pawSwatFrames(), 2, 11, 26, 17, 3, headHappy(), false},
        {"gallop 0", gallopFrames(), 0, 11, 23, 19, 4, headRun(), false},
        {"gallop 1", gallopFrames(), 1, 10, 25, 19, 5, headRun(), false},
        {"gallop 2", gallopFrames(), 2, 9, 22, 19, 4, headRun(), false},
        {"gallop 3", gallopFrames(), 3, 10, 24, 19, 3, headRun(), false},
        {"crouchWiggle 0", crouchWiggleFrames(), 0, 14, 24, 19, 8, headRun(), false},
        {"crouchWiggle 1", crouchWiggleFrames(), 1, 12, 24, 19, 8, headRun(), false},
        {"pounceLeap 0", pounceLeapFrames(), 0, 12, 22, 20, 2, headHappy(), false},
        {"pounceLeap 1", pounceLeapFrames(), 1, 8, 20, 20, 4, headHappy(), false},
    };
    // Heads are smaller grids of 12 rows by 16 letters, checked once here because several frames
    // share them.
    for (const auto* head : {&headOpen(), &headHappy(), &headRun(), &headBlink()}) {
        ASSERT_EQ(head->size(), 12u);
        for (const std::string& letters : *head) {
            EXPECT_EQ(letters.size(), 16u);
        }
    }
    const auto hasLetters = [](const std::string& row) {
        return row.find_first_not_of('.') != std::string::npos;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FrameDef& frame = row.frames[row.index];
        EXPECT_EQ(frame.hx, row.hx);
        EXPECT_EQ(frame.hy, row.hy);
        EXPECT_EQ(frame.head, row.head);
        EXPECT_EQ(frame.canBlink, row.canBlink);
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text.
        EXPECT_EQ(frame.overlay.has_value(), std::string(row.name) == "pawSwat 1");
        // Stops the test before the loop reads a row that is not there.
        ASSERT_EQ(frame.body.size(), 28u);
        for (int r = 0; r < 28; ++r) {
            const std::string& letters = frame.body[static_cast<std::size_t>(r)];
            ASSERT_EQ(letters.size(), 36u);
            if (r < row.firstRow || r > row.lastRow) {
                EXPECT_FALSE(hasLetters(letters)) << "row " << r;
            }
            for (const char letter : letters) {
                // Snowbell has no collar or bell, so this also passes through the fallbacks for
                // those letters. A letter without a colour, such as x, fails here.
                EXPECT_TRUE(letter == '.' || resolveTokenHex(letter, roster()[0]).has_value())
                    << "row " << r << " letter " << letter;
            }
        }
        // The loop showed that nothing lies outside the range; letters in both end rows show that
        // the range is no wider than needed.
        EXPECT_TRUE(hasLetters(frame.body[static_cast<std::size_t>(row.firstRow)]));
        EXPECT_TRUE(hasLetters(frame.body[static_cast<std::size_t>(row.lastRow)]));
    }
}

}  // namespace
}  // namespace zovovazi
