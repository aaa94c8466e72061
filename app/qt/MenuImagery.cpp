/*
 * Draws the colour swatches and emoji of the menu as transparent raster images and keeps each
 * together with a QIcon made from it. Requests lead to entry(), which picks a cache by the type
 * the reference holds and fills it on first use; only an empty reference is answered without it.
 * The caches are never emptied, so a returned reference stays valid as long as the MenuImagery
 * object.
 */
#include "app/qt/MenuImagery.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace zovovazi {

namespace {

constexpr qreal kEmojiPixelSize = 12.5;
constexpr qreal kSwatchInset = 1.5;
constexpr qreal kSwatchRimAlpha = 0.45;
// The stroke is centred on the disc's outline, so 0.425 of it falls outside the disc and the rim
// ends 1.5 - 0.425 = 1.075 from the image's edge.
constexpr qreal kSwatchRimWidth = 0.85;

// 15 logical pixels at ratio 2 make 30 x 30 real ones. With the ratio set before any painting,
// painters work in logical coordinates from 0 to 15. The fill is needed because a new QImage holds
// uninitialised pixels.
QImage blankMenuImage() {
    const int pixels = static_cast<int>(MacMenuEmojiIcon::kSize * MacMenuEmojiIcon::kDevicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(MacMenuEmojiIcon::kDevicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

QColor qColor(const RgbColor& color, qreal alpha) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(alpha));
}

}  // namespace

QImage MacMenuEmojiIcon::render(std::string_view emoji) {
    QImage image = blankMenuImage();
    const QString text = QString::fromUtf8(emoji.data(), static_cast<qsizetype>(emoji.size()));
    // The desktop's emoji font first: Qt takes each character from the first family that has it, and an
    // application font such as DejaVu Sans holds plain black glyphs of some emoji (the cat, the lightning).
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("emoji"), font.family()});
    // Point sizes follow the image's resolution: this many points are 12.5 of its logical pixels.
    font.setPointSizeF(kEmojiPixelSize * 72.0 / image.logicalDpiY());
    // Measured against the image, so that the metrics fit its resolution and not the screen's.
    const QFontMetricsF metrics(font, &image);
    // An advance of 13 gives x = 1; text wider than 15 gets a negative x and is cut equally on
    // both sides.
    const qreal x = (kSize - metrics.horizontalAdvance(text)) * 0.5;
    const qreal y = (kSize - metrics.height()) * 0.5;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QGuiApplication::palette().color(QPalette::WindowText));
    // drawText wants the baseline, hence the ascent on top of y: height 14 and ascent 11 give 0.5
    // + 11 = 11.5.
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
    return image;
}

QImage MenuImagery::renderSwatch(LaserColorPreset preset) {
    QImage image = blankMenuImage();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = MacMenuEmojiIcon::kSize - 2 * kSwatchInset;
    const QRectF oval(kSwatchInset, kSwatchInset, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(preset.baseColor(), 1.0));
    painter.drawEllipse(oval);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(qColor(RgbColor{1, 1, 1}, kSwatchRimAlpha), kSwatchRimWidth));
    painter.drawEllipse(oval);
    return image;
}

MenuImagery::Entry MenuImagery::makeEntry(QImage image) {
    // The pixmap is taken before the next line moves the image away.
    QIcon icon(QPixmap::fromImage(image));
    return Entry{std::move(image), std::move(icon)};
}

const QImage& MenuImagery::menuSwatchImage(LaserColorPreset preset) {
    return entry(preset).image;
}

const QImage& MenuImagery::menuIconImage(LaserTrailStyle style) {
    return entry(style).image;
}

const QImage& MenuImagery::sparkles() {
    return entry(MenuEmojiIcon::sparkles).image;
}

const QImage& MenuImagery::cat() {
    return entry(MenuEmojiIcon::cat).image;
}

const QIcon& MenuImagery::icon(const MenuIcon& reference) {
    if (std::holds_alternative<std::monostate>(reference)) {
        return none_;
    }
    return entry(reference).icon;
}

// The reference must not hold std::monostate: std::get below would throw. icon() sorts that case
// out first.
const MenuImagery::Entry& MenuImagery::entry(const MenuIcon& reference) {
    if (const auto* preset = std::get_if<LaserColorPreset>(&reference)) {
        if (!swatches_) {
            swatches_.emplace();
            // The preset itself is the array index, so the array's size has to cover all that
            // allCases() returns.
            for (const LaserColorPreset each : LaserColorPreset::allCases()) {
                (*swatches_)[each] = makeEntry(renderSwatch(each));
            }
        }
        return (*swatches_)[*preset];
    }
    if (const auto* style = std::get_if<LaserTrailStyle>(&reference)) {
        if (!trailIcons_) {
            trailIcons_.emplace();
            for (const LaserTrailStyle each : LaserTrailStyle::allCases()) {
                (*trailIcons_)[each] = makeEntry(MacMenuEmojiIcon::render(each.emoji()));
            }
        }
        return (*trailIcons_)[*style];
    }
    const bool isCat = std::get<MenuEmojiIcon>(reference) == MenuEmojiIcon::cat;
    // A reference to the member, so that the assignment below fills the cache itself.
    std::optional<Entry>& cached = isCat ? cat_ : sparkles_;
    if (!cached) {
        cached = makeEntry(MacMenuEmojiIcon::render(isCat ? "\U0001F431" : "\u2728"));
    }
    return *cached;
}

}  // namespace zovovazi
