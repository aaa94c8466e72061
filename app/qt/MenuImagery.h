#pragma once

#include <QIcon>
#include <QImage>

#include <array>
#include <optional>
#include <string_view>

#include "app/MenuModel.h"
#include "overlay/LaserStyles.h"

namespace zovovazi {

// Emoji drawn as menu icons.
class MacMenuEmojiIcon {
  public:
    // Side of every menu image in logical pixels; the images are drawn at twice that resolution.
    static constexpr int kSize = 15;
    static constexpr qreal kDevicePixelRatio = 2;

    // The emoji at 12.5 logical pixels, in colour from the desktop's emoji font (the application font for
    // what that lacks), centred in a transparent image.
    static QImage render(std::string_view emoji);
};

// The images of the laser options: a colour swatch per preset, an icon per trail style and the emoji icons
// of the trail and cat toggles. Each kind is drawn once, on first use, for all its cases; asking again hands
// out the same image. It lives with the menu, so no image outlives the application object.
class MenuImagery {
  public:
    // A disc of the preset's base colour, inset 1.5 from the edges, with a faint white rim.
    const QImage& menuSwatchImage(LaserColorPreset preset);
    // The style's emoji.
    const QImage& menuIconImage(LaserTrailStyle style);
    const QImage& sparkles();
    const QImage& cat();

    // The image of an icon reference as a menu icon, made once as well; a null icon for none.
    const QIcon& icon(const MenuIcon& reference);

    static QImage renderSwatch(LaserColorPreset preset);

  private:
    struct Entry {
        QImage image;
        QIcon icon;
    };
    static Entry makeEntry(QImage image);

    const Entry& entry(const MenuIcon& reference);

    std::optional<std::array<Entry, 6>> swatches_;
    std::optional<std::array<Entry, 5>> trailIcons_;
    std::optional<Entry> sparkles_;
    std::optional<Entry> cat_;
    QIcon none_;
};

}  // namespace zovovazi
