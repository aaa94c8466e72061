#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi {

// The frame set a cat shows.
enum class CatwhirlAnimState { sitIdle, sitBlink, pawSwat, gallop, crouchWiggle, pounceLeap };

inline constexpr std::array<CatwhirlAnimState, 6> kAllCatwhirlAnimStates = {
    CatwhirlAnimState::sitIdle, CatwhirlAnimState::sitBlink,     CatwhirlAnimState::pawSwat,
    CatwhirlAnimState::gallop,  CatwhirlAnimState::crouchWiggle, CatwhirlAnimState::pounceLeap,
};

// One cat of the roster: its name and the colour of each letter role, as "#rrggbb" texts.
struct CatwhirlCatProfile {
    int index = 0;
    std::string name;
    std::string coatType;
    std::string outline;
    std::string whisker;
    std::string base;
    std::string shade;
    std::string deepShade;
    std::string bib;
    std::string paws;
    std::string muzzle;
    std::string earTip;
    std::string earInner;
    std::string patch1;
    std::string patch2;
    std::string tail;
    std::string tailShade;
    std::string eye;
    std::string blush;
    std::string mouth;
    std::optional<std::string> collar;
    std::optional<std::string> bell;
};

// The cats as pixel art stored as text: one letter per pixel, each letter a colour role that every cat fills
// from its own profile. The art is ASCII, so one byte is one pixel.
namespace CatwhirlSpriteAtlas {

inline constexpr int kFrameWidth = 36;
inline constexpr int kFrameHeight = 28;
inline constexpr int kHeadWidth = 16;
inline constexpr int kHeadHeight = 12;
inline constexpr std::size_t kBytesPerPixel = 4;
inline constexpr std::size_t kFrameBytes = kFrameWidth * kFrameHeight * kBytesPerPixel;

// A sparse table of rows: row index to the row's letters.
using RowTable = std::map<int, std::string>;

// One frame: the body grid, the head placed over it at column hx and row hy, and letters painted last.
struct FrameDef {
    int hx = 0;
    int hy = 0;
    std::vector<std::string> head;
    // The blink head may take the place of head.
    bool canBlink = false;
    std::vector<std::string> body;
    std::optional<RowTable> overlay;
};

// Twelve rows of sixteen letters each.
const std::vector<std::string>& headOpen();
const std::vector<std::string>& headHappy();
const std::vector<std::string>& headRun();
const std::vector<std::string>& headBlink();

// The nine cats; a cat's roster index is its profile's index minus one.
const std::array<CatwhirlCatProfile, 9>& roster();

// The frames of each animation, in frame order; each set is built on first use.
const std::vector<FrameDef>& sitIdleFrames();
const std::vector<FrameDef>& pawSwatFrames();
const std::vector<FrameDef>& gallopFrames();
const std::vector<FrameDef>& crouchWiggleFrames();
const std::vector<FrameDef>& pounceLeapFrames();

// The 28 body rows of 36 letters: each row is the table's text for its index (empty when there is none),
// trimmed of white space, cut to 36 letters or padded on the right with ".".
std::vector<std::string> makeGrid(const RowTable& rows);

// The colour text of a letter for the cat, or none when the letter leaves its pixel transparent.
std::optional<std::string> resolveTokenHex(char letter, const CatwhirlCatProfile& cat);

// Red, green, blue, alpha of a colour text: exactly six hexadecimal digits once "#" and spaces are trimmed
// from both ends, with alpha 255; opaque black for anything else.
std::array<std::uint8_t, 4> parseHexRGBA(std::string_view text);

// The pixels of one frame facing right and its mirror facing left: 36 x 28 pixels, rows top to bottom, four
// bytes per pixel (red, green, blue, alpha; every written pixel is opaque).
struct FramePixels {
    std::vector<std::uint8_t> right;
    std::vector<std::uint8_t> left;
};
FramePixels bakeFramePixels(const FrameDef& frame, const CatwhirlCatProfile& cat, bool useBlinkHead);

// What is baked for every cat, in this order: each state with its frame set and whether the blink head is
// used.
struct BakeStep {
    CatwhirlAnimState state;
    const std::vector<FrameDef>& (*frames)();
    bool useBlinkHead;
};
const std::array<BakeStep, 6>& bakeSteps();

}  // namespace CatwhirlSpriteAtlas

}  // namespace zovovazi
