/*
 * Paints the cat layer straight from the controller's current state and keeps no drawing state of
 * its own between calls. For each cat present it derives a layout from the cat and the pixel
 * scale, fills two shadow rectangles, then looks up a baked image by roster index, animation
 * state, frame and facing. The sparkles go on last, over both cats. Painter changes stay between
 * one save and restore pair.
 */
#include "overlay/qt/CatwhirlOverlayLayerView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "overlay/CatwhirlCatController.h"
#include "overlay/CatwhirlLayerGeometry.h"
#include "overlay/qt/CatwhirlBakedSprites.h"
#include "platform/qt/QtGeometry.h"

namespace zovovazi {

namespace {

constexpr double kOuterShadowOpacity = 0.09;
constexpr double kInnerShadowOpacity = 0.16;
constexpr double kSparkleOpacity = 0.85;

// The baked image of the cat's frame, or none when its cat, its state or its frames are missing.
const QImage* spriteOf(const CatwhirlVisitingCat& cat) {
    const auto& baked = CatwhirlSpriteAtlas::bakedByCat();
    if (cat.rosterIdx < 0 || static_cast<std::size_t>(cat.rosterIdx) >= baked.size()) {
        return nullptr;
    }
    const CatwhirlBakedStates& states = baked[static_cast<std::size_t>(cat.rosterIdx)];
    auto found = states.find(cat.animState);
    // Only a state with no entry falls back to sitIdle; an entry with an empty list yields no
    // sprite.
    if (found == states.end()) {
        found = states.find(CatwhirlAnimState::sitIdle);
    }
    if (found == states.end() || found->second.empty()) {
        return nullptr;
    }
    const std::vector<CatwhirlBakedFramePair>& frames = found->second;
    // Widening before abs gives even the lowest 32-bit value a magnitude, and the remainder wraps
    // it into the list: frame -5 of 4 frames gives index 1.
    const std::size_t index =
        static_cast<std::size_t>(std::abs(static_cast<long long>(cat.animFrame))) % frames.size();
    // The pointer refers into the shared baked table, so callers must not free it. A facing of 0
    // counts as right.
    return cat.facing < 0 ? &frames[index].left : &frames[index].right;
}

// One cat: the outer and inner shadow on the feet line, then the sprite raised by the jump.
void catView(QPainter& painter, const CatwhirlVisitingCat& cat, double pxScale) {
    const CatwhirlCatLayout layout = catwhirlCatLayout(cat, pxScale);
    painter.fillRect(toQRectF(layout.outerShadow), QColor::fromRgbF(0, 0, 0, kOuterShadowOpacity));
    painter.fillRect(toQRectF(layout.innerShadow), QColor::fromRgbF(0, 0, 0, kInnerShadowOpacity));
    // Without a sprite the cat still shows its shadows.
    if (const QImage* sprite = spriteOf(cat)) {
        painter.drawImage(toQRectF(layout.sprite), *sprite);
    }
}

void paintSparkles(QPainter& painter, const std::vector<CatwhirlSparkle>& sparkles) {
    for (const CatwhirlSparkle& sparkle : sparkles) {
        // Life 0.5 gives 0.425; life above about 1.18 is held at 1 and negative life at 0.
        const double opacity = std::clamp(sparkle.life * kSparkleOpacity, 0.0, 1.0);
        const QColor colour = QColor::fromRgbF(
            static_cast<float>(sparkle.color.red), static_cast<float>(sparkle.color.green),
            static_cast<float>(sparkle.color.blue), static_cast<float>(sparkle.color.alpha * opacity));
        painter.fillRect(toQRectF(catwhirlSparkleRect(sparkle)), colour);
    }
}

}  // namespace

void paintCatwhirlOverlayLayerView(QPainter& painter, const CatwhirlCatController& catwhirl) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double pxScale = catwhirl.pixelScale();
    const auto& active = catwhirl.activeCat;
    const auto& departing = catwhirl.departingCat;
    if (active && departing) {
        // The cat lower on the stage is in front; on one feet line the departing cat is.
        const bool activeFirst = active->y <= departing->y;
        // With active y 300 and departing y 280, the departing cat is painted first and the active
        // one covers it.
        catView(painter, activeFirst ? *active : *departing, pxScale);
        catView(painter, activeFirst ? *departing : *active, pxScale);
    } else {
        if (departing) {
            catView(painter, *departing, pxScale);
        }
        if (active) {
            catView(painter, *active, pxScale);
        }
    }
    paintSparkles(painter, catwhirl.sparkles);
    painter.restore();
}

}  // namespace zovovazi
