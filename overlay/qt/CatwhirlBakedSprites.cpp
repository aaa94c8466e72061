/*
 * Bakes the cat sprites into Qt images, a right and a left one for each frame. bakedByCat goes
 * through the roster and the bake steps, bakePair fetches the pixels of one frame, and makeImage
 * turns them into an image. The table is built once, on first use, and shared from then on.
 */
#include "overlay/qt/CatwhirlBakedSprites.h"

#include <QColorSpace>

namespace zovovazi::CatwhirlSpriteAtlas {

QImage makeImage(const std::vector<std::uint8_t>& bytes, int width, int height) {
    // QImage reads rows without padding from the borrowed bytes, so their number must match
    // exactly; otherwise the null image makes bakePair give no pair.
    if (width <= 0 || height <= 0 ||
        bytes.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel) {
        return {};
    }
    const QImage wrapped(bytes.data(), width, height, width * static_cast<int>(kBytesPerPixel),
                         QImage::Format_RGBA8888_Premultiplied);
    // The copy owns its pixels; the wrapper only borrowed the bytes.
    QImage image = wrapped.copy();
    if (!image.isNull()) {
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    return image;
}

std::optional<CatwhirlBakedFramePair> bakePair(const FrameDef& frame, const CatwhirlCatProfile& cat,
                                               bool useBlinkHead) {
    const FramePixels pixels = bakeFramePixels(frame, cat, useBlinkHead);
    CatwhirlBakedFramePair pair{makeImage(pixels.right, kFrameWidth, kFrameHeight),
                                makeImage(pixels.left, kFrameWidth, kFrameHeight)};
    if (pair.right.isNull() || pair.left.isNull()) {
        return std::nullopt;
    }
    return pair;
}

const std::vector<CatwhirlBakedStates>& bakedByCat() {
    static const std::vector<CatwhirlBakedStates> baked = [] {
        std::vector<CatwhirlBakedStates> cats;
        cats.reserve(roster().size());
        for (const CatwhirlCatProfile& cat : roster()) {
            CatwhirlBakedStates states;
            for (const BakeStep& step : bakeSteps()) {
                // Steps that share a state append to the same list, in step order.
                std::vector<CatwhirlBakedFramePair>& pairs = states[step.state];
                for (const FrameDef& frame : step.frames()) {
                    // A frame that fails to bake is left out, and the later ones move up.
                    if (auto pair = bakePair(frame, cat, step.useBlinkHead)) {
                        pairs.push_back(std::move(*pair));
                    }
                }
            }
            cats.push_back(std::move(states));
        }
        return cats;
    }();
    return baked;
}

}  // namespace zovovazi::CatwhirlSpriteAtlas
