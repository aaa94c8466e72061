/*
 * Holds the cats' pixel art as rows of letters and turns it into colour bytes. Each animation set
 * is a function-local table whose frames are put together by frame(), which fills the body out to
 * a full grid through makeGrid. bakeSteps pairs the states with those sets, and bakeFramePixels
 * takes one frame and one cat profile and paints body, head and overlay in that order. Each letter
 * goes through resolveTokenHex to a colour text and, if it has one, through parseHexRGBA to four
 * bytes. The tables are const and built once, so the same art serves all nine cats.
 */
#include "overlay/CatwhirlSpriteAtlas.h"

#include <algorithm>
#include <charconv>

#include "platform/Unicode.h"

namespace zovovazi::CatwhirlSpriteAtlas {

namespace {

// The fixed colours of the eyes, the same for every cat.
constexpr std::string_view kPupil = "#171821";
constexpr std::string_view kHighlight = "#FFFFFF";

// Only the body is expanded to a full grid; the overlay stays a sparse table. hx and hy are taken
// unchecked: a head that sticks out of the frame is cut by paintRow, not refused.
FrameDef frame(int hx, int hy, const std::vector<std::string>& head, bool canBlink, const RowTable& body,
               std::optional<RowTable> overlay = std::nullopt) {
    return FrameDef{hx, hy, head, canBlink, makeGrid(body), std::move(overlay)};
}

// Writes the colour of each letter that has one, the first letter at (column, row); what falls outside the
// frame is left out.
void paintRow(std::vector<std::uint8_t>& pixels, const CatwhirlCatProfile& cat, int column, int row,
              std::string_view letters) {
    // This has to come before the offset is worked out: a negative row cast to size_t below would
    // turn into a huge index.
    if (row < 0 || row >= kFrameHeight) {
        return;
    }
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int x = column + static_cast<int>(i);
        // A letter left of column 0 is skipped without ending the loop, since later letters may
        // still land inside. With column -2, the letters at 0 and 1 are lost and the one at 2 goes
        // to x 0.
        if (x < 0 || x >= kFrameWidth) {
            continue;
        }
        const auto hex = resolveTokenHex(letters[i], cat);
        // A letter without a colour keeps what an earlier layer painted here, so "." in a head row
        // lets the body show through instead of erasing it.
        if (!hex) {
            continue;
        }
        const auto rgba = parseHexRGBA(*hex);
        // Row 1, x 2 gives (36 + 2) * 4 = 152; the last pixel, row 27, x 35, gives 4028, and its
        // four bytes end exactly at kFrameBytes, 4032. The caller must pass a buffer of at least
        // that size.
        const std::size_t offset =
            (static_cast<std::size_t>(row) * kFrameWidth + static_cast<std::size_t>(x)) * kBytesPerPixel;
        std::copy(rgba.begin(), rgba.end(), pixels.begin() + static_cast<std::ptrdiff_t>(offset));
    }
}

}  // namespace

// clang-format off
const std::vector<std::string>& headOpen() {
    // The other three heads differ from this one in two or three rows each, so a change to a
    // shared row has to be made in all four to keep the face steady between animations.
    static const std::vector<std::string> rows = {
        "..OOO......OOO..",
        ".OQEEO....OQEEO.",
        ".OB1EOOOOOOBE1O.",
        ".OBB11BBBB11BBO.",
        ".OBBKKKBBKKKBBO.",
        "WOBBHKKBBHKKBBOW",
        ".OBBIIIBBIIIBBO.",
        "WOBPPBMMMMBPPBOW",
        ".OSBBMMLLMMBBSO.",
        "..OSSBBBBBBSSO..",
        "...OSSSSSSSSO...",
        "....OOOOOOOO....",
    };
    return rows;
}

const std::vector<std::string>& headHappy() {
    // Only rows 7 and 8 differ from headOpen: the mouth letter L, which headOpen has in row 8
    // alone, appears in both.
    static const std::vector<std::string> rows = {
        "..OOO......OOO..",
        ".OQEEO....OQEEO.",
        ".OB1EOOOOOOBE1O.",
        ".OBB11BBBB11BBO.",
        ".OBBKKKBBKKKBBO.",
        "WOBBHKKBBHKKBBOW",
        ".OBBIIIBBIIIBBO.",
        "WOBPPMLLMLLPPBOW",
        ".OSBBMLMMMLMBSO.",
        "..OSSBBBBBBSSO..",
        "...OSSSSSSSSO...",
        "....OOOOOOOO....",
    };
    return rows;
}

const std::vector<std::string>& headRun() {
    // Only rows 0 and 1 differ from headOpen: the ear tops sit one column further left, trailing
    // behind a cat that faces right.
    static const std::vector<std::string> rows = {
        ".OOO......OOO...",
        "OQEEO....OQEEO..",
        ".OB1EOOOOOOBE1O.",
        ".OBB11BBBB11BBO.",
        ".OBBKKKBBKKKBBO.",
        "WOBBHKKBBHKKBBOW",
        ".OBBIIIBBIIIBBO.",
        "WOBPPBMMMMBPPBOW",
        ".OSBBMMLLMMBBSO.",
        "..OSSBBBBBBSSO..",
        "...OSSSSSSSSO...",
        "....OOOOOOOO....",
    };
    return rows;
}

const std::vector<std::string>& headBlink() {
    // Only rows 4 to 6 differ from headOpen: the coat letter B fills the eyes except for a line of
    // three K each in row 5. Ears, mouth and outer edge match headOpen, which lets bakeFramePixels
    // swap the two without the face moving. On a frame that wears headRun or headHappy, the ears
    // or the mouth would jump.
    static const std::vector<std::string> rows = {
        "..OOO......OOO..",
        ".OQEEO....OQEEO.",
        ".OB1EOOOOOOBE1O.",
        ".OBB11BBBB11BBO.",
        ".OBBBBBBBBBBBBO.",
        "WOBBKKKBBKKKBBOW",
        ".OBBBBBBBBBBBBO.",
        "WOBPPBMMMMBPPBOW",
        ".OSBBMMLLMMBBSO.",
        "..OSSBBBBBBSSO..",
        "...OSSSSSSSSO...",
        "....OOOOOOOO....",
    };
    return rows;
}

const std::array<CatwhirlCatProfile, 9>& roster() {
    // The values fill the struct by position: index, name and coat type, then outline, whisker,
    // base, shade, deepShade and bib on the first colour line, paws, muzzle, earTip, earInner,
    // patch1 and patch2 on the second, tail, tailShade, eye, blush and mouth on the third, and
    // collar and bell last. Nearly all are strings, so two swapped entries still compile and show
    // up only as wrong colours. Cat 6 alone names a collar and a bell; for the others
    // resolveTokenHex falls back on the shade and the bib.
    static const std::array<CatwhirlCatProfile, 9> cats = {
        CatwhirlCatProfile{1, "Snowbell", "Snow White",
                           "#23232b", "#686d7d", "#ffffff", "#cfd5e2", "#9aa3b5", "#ffffff",
                           "#ffffff", "#ffffff", "#ffffff", "#fbcfe8", "#ffffff", "#ffffff",
                           "#ffffff", "#cfd5e2", "#2563eb", "#f4a7b9", "#3d3340",
                           std::nullopt, std::nullopt},
        CatwhirlCatProfile{2, "Mochi", "Pastel Calico",
                           "#23232b", "#6b6267", "#ffffff", "#d7dce6", "#a6aebf", "#ffffff",
                           "#ffffff", "#ffffff", "#f69e65", "#fbcfe8", "#f69e65", "#4c5160",
                           "#4c5160", "#363a45", "#10b981", "#f4a7b9", "#3d3340",
                           std::nullopt, std::nullopt},
        CatwhirlCatProfile{3, "Marmalade", "Ginger Tabby",
                           "#2e1f18", "#7c5c49", "#fbaa58", "#e58834", "#c46a1d", "#fffaf2",
                           "#fffaf2", "#fffaf2", "#e58834", "#fdb4a8", "#cc5f16", "#cc5f16",
                           "#fbaa58", "#cc5f16", "#d97706", "#f995a6", "#4a2b1d",
                           std::nullopt, std::nullopt},
        CatwhirlCatProfile{4, "Oreo", "Classic Tuxedo",
                           "#15161e", "#74788c", "#2d303e", "#20222d", "#171821", "#ffffff",
                           "#ffffff", "#ffffff", "#2d303e", "#f4a7b9", "#2d303e", "#2d303e",
                           "#2d303e", "#1c1e28", "#0ea5e9", "#f497b0", "#2d303e",
                           std::nullopt, std::nullopt},
        CatwhirlCatProfile{5, "Sakura", "Cream Ragdoll",
                           "#2d221e", "#735f56", "#fbf3e4", "#e7d7c1", "#cbb69b", "#fdf8ef",
                           "#69493a", "#69493a", "#69493a", "#e79fb3", "#fbf3e4", "#ebdbc6",
                           "#69493a", "#4f3529", "#6366f1", "#f4a7b9", "#2b1b15",
                           std::nullopt, std::nullopt},
        CatwhirlCatProfile{6, "Luna", "Midnight Void",
                           "#12131c", "#5b6078", "#24273a", "#353954", "#181a28", "#24273a",
                           "#24273a", "#2e324a", "#24273a", "#b56e86", "#24273a", "#24273a",
                           "#24273a", "#181a28", "#facc15", "#ec7ea2", "#63698a",
                           "#e11d48", "#fbbf24"},
        CatwhirlCatProfile{7, "Misty", "Silver Shorthair",
                           "#232733", "#647084", "#a5b3c4", "#8696ab", "#6c7c92", "#dde4ed",
                           "#dde4ed", "#ced7e3", "#8696ab", "#f4b2c7", "#8e9eb3", "#8e9eb3",
                           "#a5b3c4", "#7d8da3", "#14b8a6", "#f4a7b9", "#343b4d",
                           std::nullopt, std::nullopt},
        CatwhirlCatProfile{8, "Biscuit", "Butter-Cream",
                           "#30251d", "#7a6552", "#fdf0d5", "#ead5ae", "#cfb487", "#fff9eb",
                           "#fff9eb", "#fff9eb", "#c88045", "#f9b4c4", "#fdf0d5", "#f3e0bc",
                           "#c88045", "#a66531", "#0284c7", "#f4a7b9", "#4a3525",
                           std::nullopt, std::nullopt},
        CatwhirlCatProfile{9, "Cocoa", "Cinnamon Tortie",
                           "#261a15", "#73584b", "#7d5340", "#613e2e", "#4a2e21", "#9c6c54",
                           "#fffaf2", "#e6ccb2", "#d48c54", "#f0a6b3", "#d48c54", "#f5e1c8",
                           "#7d5340", "#d48c54", "#65a30d", "#f29cb0", "#331f17",
                           std::nullopt, std::nullopt},
    };
    return cats;
}
// clang-format on

const std::vector<FrameDef>& sitIdleFrames() {
    // These are the only frames with canBlink set, and both wear headOpen, the head that headBlink
    // matches. The torso, from column 14 on, is the same in both, so just the tail and the head
    // move. Row 26 is the lowest drawn row; catwhirlCatLayout puts the sprite's top 26 rows above
    // the feet line, so without a jump that row begins exactly on the line.
    static const std::vector<FrameDef> frames = {
        // A seated cat seen from the side, its tail curling up on the left.
        frame(17, 3, headOpen(), true,
              {
                  {11, ".....OOOO..........................."},
                  {12, "....OTTTUO.........................."},
                  {13, "...OTTTUO...........OOOOOOOO........"},
                  {14, "...OTTUO...........OBCCCCCCGO......."},
                  {15, "....OTTUO.........OBBBRRRRRRRO......"},
                  {16, "....OTTTUO.......OB11BBRRRRRRRO....."},
                  {17, ".....OTTUO......OBB11BBBRRRRRRO....."},
                  {18, ".....OTTTUO....OBBBBBBBBBRRRRRO....."},
                  {19, "......OTTUO....OB22BBBBBBOBBBBO....."},
                  {20, "......OTTTUO..OBB22SSBBBBOBBBBO....."},
                  {21, ".......OTTUO..OBBBSSSBBBBOBBBBO....."},
                  {22, ".......OTTTUO.OBBBSSSSBBBSOBBBO....."},
                  {23, "........OTTUOOOBBBSSSSSBBBSOBBO....."},
                  {24, ".........OUUUUOBBSSSSSSBBBBSOBO....."},
                  {25, "..........OOOOOAAAAABBOOOAAAAAAO...."},
                  {26, "..............OOOOOOOO...OOOOOOO...."},
              }),
        // The same seat, the tail swung further out and the head one pixel lower.
        frame(17, 4, headOpen(), true,
              {
                  {10, "...OOOO............................."},
                  {11, "..OTTTUO............................"},
                  {12, ".OTTTUO............................."},
                  {13, ".OTTUO..............OOOOOOOO........"},
                  {14, "..OTTUO............OBCCCCCCGO......."},
                  {15, "..OTTTUO..........OBBBRRRRRRRO......"},
                  {16, "...OTTUO.........OB11BBRRRRRRRO....."},
                  {17, "...OTTTUO.......OBB11BBBRRRRRRO....."},
                  {18, "....OTTTUO.....OBBBBBBBBBRRRRRO....."},
                  {19, ".....OTTUO.....OB22BBBBBBOBBBBO....."},
                  {20, ".....OTTTUO...OBB22SSBBBBOBBBBO....."},
                  {21, "......OTTTUO..OBBBSSSBBBBOBBBBO....."},
                  {22, ".......OTTTUO.OBBBSSSSBBBSOBBBO....."},
                  {23, "........OTTUOOOBBBSSSSSBBBSOBBO....."},
                  {24, ".........OUUUUOBBSSSSSSBBBBSOBO....."},
                  {25, "..........OOOOOAAAAABBOOOAAAAAAO...."},
                  {26, "..............OOOOOOOO...OOOOOOO...."},
              }),
    };
    return frames;
}

const std::vector<FrameDef>& pawSwatFrames() {
    // The middle frame shows how the layers stack. Its head starts at hy 2 and ends on row 13, so
    // the C and G letters of body row 14 stay in sight; in the other two, hy 3 puts the head's
    // bottom outline over them. Its overlay comes after the body and the head: in row 16 it covers
    // columns 27 to 32 and replaces the body's letters at 27 to 30.
    static const std::vector<FrameDef> frames = {
        // Seated, the near front paw lifting off the ground.
        frame(17, 3, headOpen(), false,
              {
                  {11, ".....OOOO..........................."},
                  {12, "....OTTTUO.........................."},
                  {13, "...OTTTUO...........OOOOOOOO........"},
                  {14, "...OTTUO...........OBCCCCCCGO......."},
                  {15, "....OTTUO.........OBBBRRRRRRRO......"},
                  {16, "....OTTTUO.......OB11BBRRRRRRRO....."},
                  {17, ".....OTTUO......OBB11BBBRRRRRRO....."},
                  {18, ".....OTTTUO....OBBBBBBBBBRRRRRO....."},
                  {19, "......OTTUO....OB22BBBBBBOBBBBO....."},
                  {20, "......OTTTUO..OBB22SSBBBBOBBBBO....."},
                  {21, ".......OTTUO..OBBBSSSBBBBOBBBBOO...."},
                  {22, ".......OTTTUO.OBBBSSSSBBBSOBBOAAO..."},
                  {23, "........OTTUOOOBBBSSSSSBBBSOBOAAAO.."},
                  {24, ".........OUUUUOBBSSSSSSBBBBSOBOOOO.."},
                  {25, "..........OOOOOAAAAABBOOOAAAAO......"},
                  {26, "..............OOOOOOOO...OOOOO......"},
              }),
        // Stretched up, the paw raised high; the paw itself is the overlay.
        frame(17, 2, headHappy(), false,
              {
                  {10, "...OOOO............................."},
                  {11, "..OTTTUO............................"},
                  {12, ".OTTTUO............................."},
                  {13, ".OTTUO..............OOOOOOOO........"},
                  {14, "..OTTUO............OBCCCCCCGO......."},
                  {15, "..OTTTUO..........OBBBRRRRRRRO......"},
                  {16, "...OTTUO.........OB11BBRRRRRRRO....."},
                  {17, "...OTTTUO.......OBB11BBBRRRRRRBO...."},
                  {18, "....OTTTUO.....OBBBBBBBBBRRRRRBO...."},
                  {19, ".....OTTUO.....OB22BBBBBBOBBBBO....."},
                  {20, ".....OTTTUO...OBB22SSBBBBOBBBBO....."},
                  {21, "......OTTTUO..OBBBSSSBBBBOBBBBO....."},
                  {22, ".......OTTTUO.OBBBSSSSBBBSOBBBO....."},
                  {23, "........OTTUOOOBBBSSSSSBBBSOBBO....."},
                  {24, ".........OUUUUOBBSSSSSSBBBBSOBO....."},
                  {25, "..........OOOOOAAAAABBOOOAAAAAAO...."},
                  {26, "..............OOOOOOOO...OOOOOOO...."},
              },
              RowTable{
                  {13, ".............................OOOO..."},
                  {14, "............................OAAAAO.."},
                  {15, "............................OAAABO.."},
                  {16, "...........................OBBBBO..."},
              }),
        // The paw swiping down in front.
        frame(17, 3, headHappy(), false,
              {
                  {11, "......OOOO.........................."},
                  {12, ".....OTTTUO........................."},
                  {13, "....OTTTUO..........OOOOOOOO........"},
                  {14, "....OTTUO..........OBCCCCCCGO......."},
                  {15, "....OTTUO.........OBBBRRRRRRRO......"},
                  {16, "....OTTTUO.......OB11BBRRRRRRRO....."},
                  {17, ".....OTTUO......OBB11BBBRRRRRRO....."},
                  {18, ".....OTTTUO....OBBBBBBBBBRRRRRBOO..."},
                  {19, "......OTTUO....OB22BBBBBBOBBBBBBAO.."},
                  {20, "......OTTTUO..OBB22SSBBBBOBBBBOAAAO."},
                  {21, ".......OTTUO..OBBBSSSBBBBOBBBBOOOO.."},
                  {22, ".......OTTTUO.OBBBSSSSBBBSOBBBO....."},
                  {23, "........OTTUOOOBBBSSSSSBBBSOBBO....."},
                  {24, ".........OUUUUOBBSSSSSSBBBBSOBO....."},
                  {25, "..........OOOOOAAAAABBOOOAAAAO......"},
                  {26, "..............OOOOOOOO...OOOOO......"},
              }),
    };
    return frames;
}

const std::vector<FrameDef>& gallopFrames() {
    // Over the four frames the head's hy goes 4, 5, 4, 3 and the lowest drawn row 23, 25, 22, 24,
    // so the bobbing is part of the art. catwhirlCatLayout places the sprite without looking at
    // what is drawn in it; moving a body up or down in its table therefore moves the cat on the
    // stage, and hy has to move along with it.
    static const std::vector<FrameDef> frames = {
        frame(19, 4, headRun(), false,
              {
                  {11, ".OOOOO.............................."},
                  {12, "OTTTTTUOO..........................."},
                  {13, ".OOOOOTTTUOO..OOOOOOOOOO............"},
                  {14, "......OOTTTUOB111BBBBBBBCCCCCCGO...."},
                  {15, "........OOOOOBB11BBBBBBBBRRRRRRO...."},
                  {16, "...........OBBBBBBBBBBBBBBRRRRRRO..."},
                  {17, "..........OB22BBBBBBBBBBBBBRRRRRO..."},
                  {18, "..........OB22SSSSBBBBBBBBBBRRRRO..."},
                  {19, ".........OBBBSSSSSSSSSSSSSSSSOBBBO.."},
                  {20, "........OBBBODDOOOOOOOOOODDO..OBBBO."},
                  {21, ".......OBBBO.ODDO.......ODDO...OAAAO"},
                  {22, "......OAAAO...ODDO.......ODDO...OOOO"},
                  {23, "......OOOO.....OO.........OOO......."},
              }),
        frame(19, 5, headRun(), false,
              {
                  {10, "..OOOO.............................."},
                  {11, ".OTTTTUO............................"},
                  {12, "..OOOTTTUO.........................."},
                  {13, ".....OOTTTUO........................"},
                  {14, ".......OTTTUOOOOOOOOOOOO............"},
                  {15, "........OOOOB111BBBBBBBBCCCCCCGO...."},
                  {16, "...........OBB11BBBBBBBBBRRRRRRO...."},
                  {17, "..........OB22BBBBBBBBBBBBRRRRRRO..."},
                  {18, "..........OB22SSSBBBBBBBBBBRRRRRO..."},
                  {19, "..........OBBBSSSSSSSSSSSSSSSOBBO..."},
                  {20, "...........OBBBODDOOOOOODDOOBBBO...."},
                  {21, "...........OBBBOODDO...ODDO.OBBBO..."},
                  {22, "..........OAAAO..ODDO.ODDO...OBBO..."},
                  {23, "..........OOOO...ODDO.ODDO....OAAO.."},
                  {24, "..................OOO.OOO.....OAAO.."},
                  {25, "..............................OOOO.."},
              }),
        frame(19, 4, headRun(), false,
              {
                  {9, "...OOOO............................."},
                  {10, "..OTTTTUO..........................."},
                  {11, "...OOTTTUO.........................."},
                  {12, ".....OTTTUO....OOOOOOOO............."},
                  {13, "......OTTTUOOOB111BBBBBO............"},
                  {14, ".......OOOOOBBB11BBBBBBBCCCCCCGO...."},
                  {15, "...........OB22BBBBBBBBBBRRRRRRO...."},
                  {16, "..........OBB22BBBBBBBBBBBRRRRRRO..."},
                  {17, "..........OBBBSSSSBBBBBBBBBRRRRRO..."},
                  {18, "...........OSSSSSSSSSSSSSSSSSSSBO..."},
                  {19, "............ODDOBBBOOOOOOBBBODDO...."},
                  {20, ".............ODDOBBO...OBBOODDO....."},
                  {21, ".............ODDOOAAO.OAAO.ODDO....."},
                  {22, "..............OOO.OOO.OOO..OOO......"},
              }),
        frame(19, 3, headRun(), false,
              {
                  {10, "..OOOOO............................."},
                  {11, ".OTTTTTUO..........................."},
                  {12, "..OOOOTTTUO........................."},
                  {13, "......OTTTUOO..OOOOOOOOO............"},
                  {14, ".......OOTTTUOB111BBBBBBCCCCCCGO...."},
                  {15, ".........OOOOBB11BBBBBBBBRRRRRRO...."},
                  {16, "...........OB22BBBBBBBBBBBRRRRRRO..."},
                  {17, "..........OBB22SSSBBBBBBBBBRRRRRO..."},
                  {18, "..........OBBBSSSSSSSSSSSSSSOBBBO..."},
                  {19, "..........OBBBO.ODDOOOOOOO..OBBBBO.."},
                  {20, ".........OBBBO.ODDO.....ODDO..OAAAO."},
                  {21, ".........OBBO..ODDO......ODDO..OOOO."},
                  {22, "........OAAO..ODDO........OOO......."},
                  {23, "........OAAO..OOO..................."},
                  {24, "........OOOO........................"},
              }),
    };
    return frames;
}

const std::vector<FrameDef>& crouchWiggleFrames() {
    // The head's place and rows 17, 18 and 22 to 24 are the same in both frames, so the paws stay
    // planted while the rump and tail move. In the first frame the tail already starts in column
    // 0, so there is no room to lengthen it to the left.
    static const std::vector<FrameDef> frames = {
        // Flat on the ground, the tail low behind.
        frame(19, 8, headRun(), false,
              {
                  {14, ".......OOOOOOO......................"},
                  {15, ".....OOB111BBBOOOOOO................"},
                  {16, "....OBBBB11BBBBBBBBBO..............."},
                  {17, "...OBBB22BBBBBBBBBBBBO.............."},
                  {18, "...OBB22BBBBBBBBBBBBBBO............."},
                  {19, "OOOOBBBBSSSSSSBBBBBBBBBO............"},
                  {20, "TTTUOBBSSSSSSSSSSSSBBBRRRRRRRO......"},
                  {21, "OOOOBBOSSSSSSSSSSSSSBRRRRRRRRRO....."},
                  {22, "...OAAAOOOOOOOOOOOOOORRRRRRRRRO....."},
                  {23, "...OAAAAO..........OAAAAOOAAAAO....."},
                  {24, "....OOOO...........OOOOOO.OOOOO....."},
              }),
        // The rump and tail up: the wiggle before the spring.
        frame(19, 8, headRun(), false,
              {
                  {12, "..OOO..............................."},
                  {13, ".OTTUO..OOOOO......................."},
                  {14, "..OTTUOOB111BO......................"},
                  {15, "...OTTUBBB11BBOOOOOO................"},
                  {16, "....OTBBBBBBBBBBBBBBO..............."},
                  {17, "...OBBB22BBBBBBBBBBBBO.............."},
                  {18, "...OBB22BBBBBBBBBBBBBBO............."},
                  {19, "...OBBBBSSSSSSBBBBBBBBBO............"},
                  {20, "...OBBBSSSSSSSSSSSSBBBRRRRRRRO......"},
                  {21, "...OBBOSSSSSSSSSSSSSBRRRRRRRRRO....."},
                  {22, "...OAAAOOOOOOOOOOOOOORRRRRRRRRO....."},
                  {23, "...OAAAAO..........OAAAAOOAAAAO....."},
                  {24, "....OOOO...........OOOOOO.OOOOO....."},
              }),
    };
    return frames;
}

const std::vector<FrameDef>& pounceLeapFrames() {
    // With hx 20 the head fills columns 20 to 35, up to the frame's edge; one column further and
    // paintRow would drop the right-hand whiskers. Body letters under the head still matter where
    // its rows have dots: in the second frame, body row 14 shows at columns 20 to 22, beside the
    // head's row 10.
    static const std::vector<FrameDef> frames = {
        // Rising: the hind legs push off, the front paws reach ahead.
        frame(20, 2, headHappy(), false,
              {
                  {12, "...................OBBBBRO.........."},
                  {13, "..............OOOOOBBBBBRRO........."},
                  {14, "OOOO.......OOOBB111BBBBBRRRO...OOO.."},
                  {15, "OTTTUO...OOBBBBB11BBBBBBRRRRO.OAAAO."},
                  {16, ".OOTTTUOOBBB22BBBBBBBBBBBBRRRROAAAO."},
                  {17, "...OOTTTUOBB22SSSSSSSSSBBBBBBBBOOO.."},
                  {18, ".....OOOOBBBSSSSSSSSSSSSSSSSOOO....."},
                  {19, "......OBBBOOOOOOOOOOOOOOOOOO........"},
                  {20, ".....OBBBO.........................."},
                  {21, "....OAAAO..........................."},
                  {22, "....OOOO............................"},
              }),
        // Coming down: stretched out, the paws reaching for the ground, the tail up.
        frame(20, 4, headHappy(), false,
              {
                  {8, "OOO................................."},
                  {9, "OTTO................................"},
                  {10, ".OTTO..............................."},
                  {11, "..OTTO.............................."},
                  {12, "...OTTO..........OOOOO.............."},
                  {13, "....OTTOOOOOOOOOOBBBBBRO............"},
                  {14, ".....OTTOB111BBBBBBBBBBRRO.........."},
                  {15, "......OTOBB11BBBBBBBBBBBRRO........."},
                  {16, ".......OBBBBBBBBBBBBBBBBBRRO........"},
                  {17, "......OBB22SSSSSSSSSSSSBBBRRO.OOOO.."},
                  {18, ".....OAAOSSSSSSSSSSSSSSSOBBBOOAAAAO."},
                  {19, ".....OAAOOOOOOOOOOOOOOOOOOBBBBAAAO.."},
                  {20, "......OO..................OOOOOOO..."},
              }),
    };
    return frames;
}

std::vector<std::string> makeGrid(const RowTable& rows) {
    std::vector<std::string> grid;
    grid.reserve(kFrameHeight);
    // Walks the row numbers rather than the table, so a key outside 0 to 27 is ignored and a row
    // without a text still gets its line. bakeFramePixels relies on the position in the result
    // being the row number.
    for (int row = 0; row < kFrameHeight; ++row) {
        const auto found = rows.find(row);
        // Trimming takes white space from the front too, which pulls the rest of the row to the
        // left, so empty pixels on the left have to be written as ".". After it, a text of 20
        // letters gets 16 dots added and one of 40 loses its last 4.
        std::string text =
            found == rows.end() ? std::string() : unicode::trimWhitespaceAndNewlines(found->second);
        text.resize(kFrameWidth, '.');
        grid.push_back(std::move(text));
    }
    return grid;
}

// The profile's text is passed on unchecked: a malformed one still counts as a colour and comes
// out of parseHexRGBA as opaque black, while only a missing value means transparent. Case matters,
// and an unknown letter leaves its pixel unpainted without any error.
std::optional<std::string> resolveTokenHex(char letter, const CatwhirlCatProfile& cat) {
    switch (letter) {
        case 'O':
            return cat.outline;
        case 'W':
            return cat.whisker;
        case 'B':
            return cat.base;
        case 'S':
            return cat.shade;
        case 'D':
            return cat.deepShade;
        case 'R':
            return cat.bib;
        case 'A':
            return cat.paws;
        case 'M':
            return cat.muzzle;
        case 'Q':
            return cat.earTip;
        case 'E':
            return cat.earInner;
        case '1':
            return cat.patch1;
        case '2':
            return cat.patch2;
        case 'T':
            return cat.tail;
        case 'U':
            return cat.tailShade;
        case 'I':
            return cat.eye;
        case 'P':
            return cat.blush;
        case 'L':
            return cat.mouth;
        case 'C':
            // The art has C and G pixels for every cat, so one without a collar gets them in its
            // shade and its bib colour: for cat 3 these are "#e58834" and "#fffaf2".
            return cat.collar.value_or(cat.shade);
        case 'G':
            return cat.bell.value_or(cat.bib);
        case 'K':
            return std::string(kPupil);
        case 'H':
            return std::string(kHighlight);
        default:
            return std::nullopt;
    }
}

std::array<std::uint8_t, 4> parseHexRGBA(std::string_view text) {
    constexpr std::array<std::uint8_t, 4> kOpaqueBlack = {0, 0, 0, 255};
    const auto trimmed = [](char c) { return c == '#' || c == ' '; };
    while (!text.empty() && trimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && trimmed(text.back())) {
        text.remove_suffix(1);
    }
    // The length is checked after trimming, so "#fff" has 3 digits left and becomes opaque black;
    // the short form is not expanded.
    if (text.size() != 6) {
        return kOpaqueBlack;
    }
    // Six digits, nothing else: an unsigned parse takes no sign and no prefix.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is no hexadecimal digit and still reports
    // success: "12345g" parses as 12345, and only the end pointer shows that a character was left
    // over.
    if (error != std::errc() || end != text.data() + text.size()) {
        return kOpaqueBlack;
    }
    // The casts keep the low 8 bits, so the shifted values need no mask. "#fbaa58" gives 0xfb =
    // 251 after the shift by 16, 0xfbaa cut to 0xaa = 170 after the shift by 8, and 0x58 = 88 from
    // the value itself.
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value), 255};
}

// Paints the right-facing picture layer over layer and derives the left-facing one from the
// finished result, so the mirroring has to stay last; a layer painted after it would be missing
// from the left side.
FramePixels bakeFramePixels(const FrameDef& frame, const CatwhirlCatProfile& cat, bool useBlinkHead) {
    FramePixels pixels;
    // All pixels start with four zero bytes, which is fully transparent, and those that no layer
    // paints stay that way.
    pixels.right.assign(kFrameBytes, 0);
    for (std::size_t row = 0; row < frame.body.size(); ++row) {
        paintRow(pixels.right, cat, 0, static_cast<int>(row), frame.body[row]);
    }
    // Asking for the blink head on a frame without canBlink is not an error: the frame keeps its
    // own head.
    const std::vector<std::string>& head = useBlinkHead && frame.canBlink ? headBlink() : frame.head;
    for (std::size_t row = 0; row < head.size(); ++row) {
        paintRow(pixels.right, cat, frame.hx, frame.hy + static_cast<int>(row), head[row]);
    }
    // Overlay rows are counted from the top of the frame, not of the head. They did not go through
    // makeGrid, so their leading dots set the column and a short row just ends early.
    if (frame.overlay) {
        for (const auto& [row, letters] : *frame.overlay) {
            paintRow(pixels.right, cat, 0, row, letters);
        }
    }
    pixels.left.resize(kFrameBytes);
    const std::size_t rowBytes = kFrameWidth * kBytesPerPixel;
    for (std::size_t row = 0; row < kFrameHeight; ++row) {
        for (std::size_t column = 0; column < kFrameWidth; ++column) {
            // Each pixel moves as a group of four bytes, because reversing a row byte by byte
            // would also reverse red, green, blue and alpha. Column 5 goes to column 30: in row 2,
            // the bytes from 2 * 144 + 20 = 308 land at 288 + 120 = 408.
            const auto from =
                pixels.right.begin() + static_cast<std::ptrdiff_t>(row * rowBytes + column * kBytesPerPixel);
            const auto to =
                pixels.left.begin() +
                static_cast<std::ptrdiff_t>(row * rowBytes + (kFrameWidth - 1 - column) * kBytesPerPixel);
            std::copy(from, from + kBytesPerPixel, to);
        }
    }
    return pixels;
}

const std::array<BakeStep, 6>& bakeSteps() {
    // sitBlink runs over the same frames as sitIdle and differs only in the flag, so the two
    // states have equal frame counts. The table stores the functions and not their results, so
    // building it builds no frames. One full pass for a cat covers 2 + 2 + 3 + 4 + 2 + 2 = 15
    // frames.
    static const std::array<BakeStep, 6> steps = {
        BakeStep{CatwhirlAnimState::sitIdle, &sitIdleFrames, false},
        BakeStep{CatwhirlAnimState::sitBlink, &sitIdleFrames, true},
        BakeStep{CatwhirlAnimState::pawSwat, &pawSwatFrames, false},
        BakeStep{CatwhirlAnimState::gallop, &gallopFrames, false},
        BakeStep{CatwhirlAnimState::crouchWiggle, &crouchWiggleFrames, false},
        BakeStep{CatwhirlAnimState::pounceLeap, &pounceLeapFrames, false},
    };
    return steps;
}

}  // namespace zovovazi::CatwhirlSpriteAtlas
