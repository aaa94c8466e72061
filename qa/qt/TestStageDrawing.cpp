/*
 * Paints the test stage from the presentation's current state, which it reads and never changes.
 * drawTestStage chooses between the blackout and the normal stage; the latter is a background, an
 * optional banner, and then either the document or the slide layout below it. The document layout
 * asks pdfPageSheets which sheets are near its viewport and paints those. Positions are in stage
 * points, and the painter's own transform turns them into pixels. Nothing is kept between two
 * drawings.
 */
#include "qa/qt/TestStageDrawing.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

#include "qa/MacTestPresentationWindow.h"

namespace zovovazi {

namespace {

using Deck = MacTestPresentationWindow;

constexpr double kMinStageWidth = 320;
constexpr double kMinStageHeight = 240;
constexpr double kTopWithoutBanner = 26;
// The banner covers 26 to 62 from the top, so the content below it starts after a gap of 12
// points.
constexpr double kTopWithBanner = 74;
constexpr double kMinZoomFactor = 0.5;
constexpr double kMaxZoomFactor = 1.5;
// A sheet this far outside the viewport is not drawn.
constexpr double kPageCullMargin = 20;

const QColor kStageBackground(0xF5, 0xF7, 0xFC);
const QColor kBlackoutBackground(0x0C, 0x0C, 0x10);
const QColor kTitleColor(0x14, 0x1E, 0x37);
const QColor kStatusColor(0x0E, 0x74, 0xD6);

// Looked up with the page number less one, so the document must not have more pages than there are
// titles here.
constexpr std::array<const char*, 8> kSectionTitles{
    "1. Executive Summary & System Architecture",
    "2. Serverless Offline-First Bluetooth & LAN Topology",
    "3. CoreMotion 60Hz Wrist Tendon & Gyro Sensor Fusion",
    "4. Digital Crown 30Hz Pixel Scroll & Palm-Up Smart Zoom",
    "5. Native macOS Overlay Compositor & Privacy Engine",
    "6. Podium Teleprompter Live Slide & Speaker Notes Sync",
    "7. Session Recovery & Reconnect Resilience on Link Loss",
    "8. Security Approval Gate & Multi-Monitor Stage Readiness",
};

// One colour for each of the five bars in drawSlideLayout, looked up by the bar's index.
const std::array<QColor, 5> kBarColors{QColor(0x25, 0x63, 0xEB), QColor(0x10, 0xB9, 0x81),
                                       QColor(0xF5, 0x9E, 0x0B), QColor(0x8B, 0x5C, 0xF6),
                                       QColor(0xEC, 0x48, 0x99)};

QFont systemFont(const QPainter& painter, double size, QFont::Weight weight = QFont::Normal) {
    return stageFont(painter, QFontDatabase::GeneralFont, size, weight);
}

QFont fixedFont(const QPainter& painter, double size, QFont::Weight weight) {
    return stageFont(painter, QFontDatabase::FixedFont, size, weight);
}

// The text in the rectangle, line after line from the top, each line cut at its tail to the width and the
// whole cut off at the rectangle. A rectangle without area takes nothing.
void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
              const QColor& color, Qt::Alignment alignment = Qt::AlignLeft) {
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    painter.save();
    // The new clip is intersected with the one already set, so text on a half-scrolled sheet stays
    // inside the document's viewport. The restore at the end brings the caller's clip back.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(font);
    painter.setPen(color);
    // Measured for the painter's device, because stageFont derived the point size from that
    // device's resolution; metrics for another resolution would cut and space the lines wrongly.
    const QFontMetricsF metrics(font, painter.device());
    double y = rect.top();
    // Each line is cut and drawn on its own, since Qt's single-line flag would turn a line break
    // into a space.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Only a line that starts at or below the bottom ends the loop; one that starts above it
        // is drawn and clipped.
        if (y >= rect.bottom()) {
            break;
        }
        const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.width());
        painter.drawText(QRectF(rect.left(), y, rect.width(), metrics.height()),
                         alignment | Qt::AlignTop | Qt::TextSingleLine, shown);
        y += metrics.lineSpacing();
    }
    painter.restore();
}

// Leaves its pen and brush set in the painter. The stroke runs along the middle of the edge, so
// half of its width lies outside the rectangle.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& fill,
                     const QPen& stroke = Qt::NoPen) {
    painter.setPen(stroke);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
}

void drawBlackout(QPainter& painter, double w, double h, const Deck& deck) {
    painter.fillRect(QRectF(0, 0, w, h), kBlackoutBackground);
    drawText(painter, QRectF(64, 64, w - 128, 44), QStringLiteral("BLACKOUT SCREEN ACTIVE"),
             systemFont(painter, 28, QFont::Bold), Qt::white);
    drawText(painter, QRectF(64, 112, w - 128, 28),
             QStringLiteral("Last Input: ") + QString::fromStdString(deck.lastInput()),
             fixedFont(painter, 16, QFont::DemiBold), QColor::fromRgbF(0.35f, 0.72f, 0.98f));
}

void drawBanner(QPainter& painter, double w, const Deck& deck) {
    // Keeps 54 points free on both sides until the banner reaches 820: a stage 900 wide gives 792,
    // one 1440 wide gives 820.
    const double width = std::min(w - 108, 820.0);
    fillRoundedRect(painter, QRectF(54, 26, width, 36), 9, QColor(0x0F, 0x17, 0x2A),
                    QPen(QColor(0x38, 0xBD, 0xF8), 1.5));
    drawText(painter, QRectF(70, 34, width - 32, 22), QString::fromStdString(deck.qaBanner()),
             fixedFont(painter, 14, QFont::Bold), Qt::white);
}

void drawPdfPage(QPainter& painter, const PdfPageSheet& page, double z, const Deck& deck) {
    // Heights and vertical places on the sheet follow the zoom, while the side margins of 30
    // points stay fixed. Font sizes follow it down to a floor: at zoom 0.5 the header would be
    // 6.25 and is drawn at 10, the title 10.5 and is drawn at 14.
    const QRectF& p = page.sheet;
    const QString i = QString::number(page.page);
    const QString total = QString::number(Deck::totalPdfPagesCount);
    fillRoundedRect(painter, p, 6, Qt::white, QPen(QColor(0xCB, 0xD5, 0xE1), 1));
    drawText(painter, QRectF(p.left() + 30, p.top() + 24 * z, p.width() - 60, 22 * z),
             QStringLiteral("ANNUAL TECHNICAL ARCHITECTURE REVIEW  •  PAGE ") + i +
                 QStringLiteral(" OF ") + total,
             fixedFont(painter, std::max(12.5 * z, 10.0), QFont::Bold), QColor(0xEA, 0x58, 0x0C));
    drawText(painter, QRectF(p.left() + 30, p.top() + 52 * z, p.width() - 60, 32 * z),
             QString::fromUtf8(kSectionTitles[static_cast<std::size_t>(page.page - 1)]),
             systemFont(painter, std::max(21 * z, 14.0), QFont::Bold), QColor(0x0F, 0x17, 0x2A));
    const QFont paragraphFont = systemFont(painter, std::max(14.5 * z, 11.0));
    // Before zooming, the paragraph boxes are 64 high and 78 apart. The last one ends at 312,
    // which leaves 28 points above the figure at 340.
    constexpr std::array<double, 3> kParagraphTops{92, 170, 248};
    for (int j = 1; j <= 3; ++j) {
        // This number is only printed in the text and places nothing: paragraph 2 of page 3 shows
        // 740 * 2 + 140 * 2 = 1760.
        const int offset = 740 * (page.page - 1) + 140 * j;
        drawText(painter,
                 QRectF(p.left() + 30, p.top() + kParagraphTops[static_cast<std::size_t>(j - 1)] * z,
                        p.width() - 60, 64 * z),
                 QStringLiteral("[Page ") + i + QLatin1Char('.') + QString::number(j) +
                     QStringLiteral(
                         "] Zovovazi streams smooth 30Hz pixel-level vertical wheel deltas over LAN UDP "
                         "and BLE without external servers (section offset ") +
                     QString::number(offset) + QStringLiteral("px)."),
                 paragraphFont, QColor(0x33, 0x41, 0x55));
    }
    const QRectF figure(p.left() + 30, p.top() + 340 * z, p.width() - 60, 92 * z);
    fillRoundedRect(painter, figure, 8, QColor(0xEF, 0xF6, 0xFF), QPen(QColor(0x3B, 0x82, 0xF6), 1.4));
    drawText(painter, QRectF(figure.left() + 16, figure.top() + 18 * z, figure.width() - 32, 56 * z),
             QStringLiteral("Figure ") + i + QStringLiteral(".1 — Verified Smooth Scroll Checkpoint (Page ") +
                 i + QLatin1Char('/') + total + QStringLiteral(")  •  Zoom ") +
                 QString::number(deck.zoomPercent()) + QLatin1Char('%'),
             fixedFont(painter, std::max(13.5 * z, 10.0), QFont::DemiBold), QColor(0x1E, 0x40, 0xAF));
}

void drawPdfLayout(QPainter& painter, double w, double h, double top, double z, const Deck& deck) {
    const int p = deck.pdfPageNumber();
    const double o = deck.pdfScrollOffsetDip();
    drawText(painter, QRectF(54, top, w - 108, 34),
             QStringLiteral("Technical Architecture PDF  •  Page ") + QString::number(p) +
                 QStringLiteral(" / ") + QString::number(Deck::totalPdfPagesCount),
             systemFont(painter, 25, QFont::Bold), kTitleColor);
    drawText(painter, QRectF(54, top + 36, w - 108, 24),
             QStringLiteral("PDF Mode  |  Last Input: ") + QString::fromStdString(deck.lastInput()) +
                 QStringLiteral("  |  VerticalOffset: ") + QString::number(o, 'f', 0) +
                 QStringLiteral("px  |  Page ") + QString::number(p) + QLatin1Char('/') +
                 QString::number(Deck::totalPdfPagesCount) + QStringLiteral("  |  Zoom: ") +
                 QString::number(deck.zoomPercent()) + QLatin1Char('%'),
             fixedFont(painter, 14, QFont::DemiBold), kStatusColor);

    // A stage of 1440 x 900 without a banner gives a viewport at (54, 92) of 1046 x 716, with 340
    // points free on its right. The minimums of 320 and 200 keep the area usable on a small stage,
    // even if it then runs past the stage's edge.
    const QRectF viewport(54, top + 66, std::max(w - 394, 320.0), std::max(h - (top + 66) - 92, 200.0));
    fillRoundedRect(painter, viewport, 8, QColor(0xE2, 0xE8, 0xF0));
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(viewport, 8, 8);
    painter.setClipPath(clip, Qt::IntersectClip);
    for (const PdfPageSheet& page : pdfPageSheets(viewport, z, o)) {
        drawPdfPage(painter, page, z, deck);
    }
    // The scrolled share of the document, held between 0 and 1 so that the thumb cannot leave its
    // track. The thumb is 46 high with 6 points free above and below, hence the 58: in a viewport
    // 716 high it travels 658, and half way it stands 335 below the top. It is painted after the
    // sheets and so lies over them.
    const double f = std::clamp(o / Deck::kMaxPdfScrollOffset, 0.0, 1.0);
    QColor thumb(0x64, 0x74, 0x8B);
    thumb.setAlphaF(0.78f);
    fillRoundedRect(
        painter,
        QRectF(viewport.right() - 11, viewport.top() + 6 + std::max(viewport.height() - 58, 0.0) * f, 6, 46),
        3, thumb);
    painter.restore();
}

void drawSlideLayout(QPainter& painter, double w, double h, double top, double z, const Deck& deck) {
    const int n = deck.slideNumber();
    drawText(painter, QRectF(54, top, w - 108, 36),
             QStringLiteral("Q4 Executive Financial Review  •  Slide ") + QString::number(n) +
                 QStringLiteral(" / ") + QString::number(Deck::totalSlidesCount),
             systemFont(painter, 26, QFont::Bold), kTitleColor);
    drawText(painter, QRectF(54, top + 38, w - 108, 24),
             QStringLiteral("Last Input: ") + QString::fromStdString(deck.lastInput()) +
                 QStringLiteral("   |   Zoom: ") + QString::number(deck.zoomPercent()) +
                 QStringLiteral("%   |   Scroll: ") +
                 QString::number(static_cast<long long>(deck.wheelScrollTotal())),
             fixedFont(painter, 15, QFont::DemiBold), kStatusColor);
    drawText(painter, QRectF(54, top + 66, w - 394, 24), QString::fromStdString(deck.currentSpeakerNotes()),
             systemFont(painter, 13.5, QFont::Medium), QColor(0x47, 0x55, 0x69));

    // A stage of 1440 x 900 without a banner gives a body of 1026 x 420 that starts at 126; the
    // free height of 678 is cut to 420.
    const QRectF body(54, top + 100, std::max(w - 414, 300.0),
                      std::max(std::min(h - top - 196, 420.0), 180.0));
    painter.save();
    // Qt applies the last of these transforms to a point first, so the bars grow around the body's
    // centre: at zoom 1.5 a point 100 left of the centre lands 150 left of it. The headings above
    // were painted before this and keep their size.
    painter.translate(body.center());
    painter.scale(z, z);
    painter.translate(-body.center());
    const double slot = body.width() / 5;
    const double barWidth = std::min(0.68 * slot, 116.0);
    const QFont labelFont = systemFont(painter, 13.5, QFont::Bold);
    for (int k = 0; k < 5; ++k) {
        // For slide numbers from zero up the value lies between 120 and 359 and changes from one
        // slide to the next. Slide 1, third bar: (43 + 146) % 240 + 120 = 309, which is 324.45
        // points high in a body of 420 and is labelled $129.8M.
        const int value = (43 * n + 73 * k) % 240 + 120;
        const double barHeight = std::min(body.height() / 400 * value, body.height() - 16);
        const QRectF bar(body.left() + k * slot + (slot - barWidth) / 2, body.bottom() - barHeight, barWidth,
                         barHeight);
        fillRoundedRect(painter, bar, 9, kBarColors[static_cast<std::size_t>(k)]);
        drawText(painter, QRectF(bar.left() + 6, bar.top() + 10, barWidth - 12, 44),
                 QStringLiteral("Q") + QString::number(k + 1) + QStringLiteral("\n$") +
                     QString::number(value * 0.42, 'f', 1) + QLatin1Char('M'),
                 labelFont, Qt::white, Qt::AlignHCenter);
    }
    painter.restore();
}

}  // namespace

QFont stageFont(const QPainter& painter, QFontDatabase::SystemFont kind, double size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(kind);
    // Qt multiplies a point size by the resolution over 72 to get pixels, so this factor cancels
    // it: size 14 at 96 dpi becomes 10.5 points, which is 14 units before the painter's scaling.
    // The painter must already be active, because its device is read here.
    font.setPointSizeF(size * 72.0 / painter.device()->logicalDpiY());
    font.setWeight(weight);
    return font;
}

std::vector<PdfPageSheet> pdfPageSheets(const QRectF& viewport, double zoomFactor, double scrollOffset) {
    const double z = zoomFactor;
    // At least 22 points stay free on both sides. In a viewport 1046 wide the sheet is 860 at zoom
    // 1, and at 1.5 it is held at 1002 instead of 1290; the height is not limited this way.
    const double width = std::min(860 * z, viewport.width() - 44);
    const double left = viewport.left() + (viewport.width() - width) / 2;
    const double height = 716 * z;
    std::vector<PdfPageSheet> sheets;
    for (int i = 1; i <= Deck::totalPdfPagesCount; ++i) {
        // The scroll offset is counted in unzoomed points and scaled together with the page
        // spacing. An offset of (i - 1) * kPdfPageSpacing therefore puts page i 16 points below
        // the viewport's top at every zoom.
        const double top = viewport.top() + 16 + (i - 1) * Deck::kPdfPageSpacing * z - scrollOffset * z;
        if (top + height < viewport.top() - kPageCullMargin || top > viewport.bottom() + kPageCullMargin) {
            continue;
        }
        sheets.push_back(PdfPageSheet{i, QRectF(left, top, width, height)});
    }
    return sheets;
}

void drawTestStage(QPainter& painter, const QSizeF& size, const MacTestPresentationWindow& presentation) {
    const double w = std::max(size.width(), kMinStageWidth);
    const double h = std::max(size.height(), kMinStageHeight);
    // Every way out must restore the painter: the drawing below changes its hints, pen and brush,
    // and callers go on painting with it.
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The blackout applies to slides only; in document mode the document stays visible. It also
    // replaces the banner.
    if (presentation.isBlackout() && !presentation.isPdfMode()) {
        drawBlackout(painter, w, h, presentation);
        painter.restore();
        return;
    }
    painter.fillRect(QRectF(0, 0, w, h), kStageBackground);
    double top = kTopWithoutBanner;
    if (!presentation.qaBanner().empty()) {
        drawBanner(painter, w, presentation);
        top = kTopWithBanner;
    }
    // A zoom of 130 percent gives 1.3 and 200 is held at 1.5, but the layouts print the
    // presentation's own percentage.
    const double z = std::clamp(presentation.zoomPercent() / 100.0, kMinZoomFactor, kMaxZoomFactor);
    if (presentation.isPdfMode()) {
        drawPdfLayout(painter, w, h, top, z, presentation);
    } else {
        drawSlideLayout(painter, w, h, top, z, presentation);
    }
    painter.restore();
}

}  // namespace zovovazi
