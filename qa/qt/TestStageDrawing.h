#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace zovovazi {

class MacTestPresentationWindow;

// The system font (general or fixed) at a size in stage points, whatever the target's resolution.
QFont stageFont(const QPainter& painter, QFontDatabase::SystemFont kind, double size, QFont::Weight weight);

// The test stage of the presentation for the size, in stage points with the origin at the top left: the
// blackout screen, or the optional banner over the slide deck or the document. A stage smaller than
// 320 x 240 is laid out at that size and cut off by the target. Serves the window, the stage images and the
// frame recorder alike.
void drawTestStage(QPainter& painter, const QSizeF& size, const MacTestPresentationWindow& presentation);

// The document's page sheets that come near the viewport at the zoom factor and scroll offset: page number
// and sheet. A sheet more than 20 points above or below the viewport is left out.
struct PdfPageSheet {
    int page;
    QRectF sheet;
};
std::vector<PdfPageSheet> pdfPageSheets(const QRectF& viewport, double zoomFactor, double scrollOffset);

}  // namespace zovovazi
