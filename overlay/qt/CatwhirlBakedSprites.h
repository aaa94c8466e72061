#pragma once

#include <QImage>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "overlay/CatwhirlSpriteAtlas.h"

namespace zovovazi {

// One baked frame: 36 x 28 pixels facing right, and the same mirrored facing left.
struct CatwhirlBakedFramePair {
    QImage right;
    QImage left;
};

using CatwhirlBakedStates = std::map<CatwhirlAnimState, std::vector<CatwhirlBakedFramePair>>;

namespace CatwhirlSpriteAtlas {

// An sRGB image with premultiplied alpha of the red, green, blue, alpha bytes, rows top to bottom, that
// owns a copy of them; a null image when the bytes cannot make one of that size.
QImage makeImage(const std::vector<std::uint8_t>& bytes, int width, int height);

// The frame baked for the cat, the blink head in place of its head when it may blink and useBlinkHead is
// set; none when an image cannot be made.
std::optional<CatwhirlBakedFramePair> bakePair(const FrameDef& frame, const CatwhirlCatProfile& cat,
                                               bool useBlinkHead);

// Every frame of every state for each roster cat, by roster index, each list in frame order; a frame that
// could not be baked is left out of its list. Built on the first call, read-only after.
const std::vector<CatwhirlBakedStates>& bakedByCat();

}  // namespace CatwhirlSpriteAtlas

}  // namespace zovovazi
