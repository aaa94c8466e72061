#include "platform/qt/QtOverlayWindow.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <vector>

#include "platform/qt/QtGeometry.h"

namespace zovovazi {

namespace {

QRegion toQRegion(const PixelRegion& region) {
    std::vector<QRect> rects;
    rects.reserve(region.size());
    for (const PixelRect& rect : region) {
        rects.emplace_back(rect.x, rect.y, rect.width, rect.height);
    }
    // The region's bands are the form that QRegion keeps.
    QRegion result;
    result.setRects(rects.data(), static_cast<int>(rects.size()));
    return result;
}

// Qt reads an empty mask as none at all; one pixel outside the window leaves no pixel of it shown, as the
// window system shows only what lies within both the window and its shape.
const QRegion kNothingShown(-1, -1, 1, 1);

}  // namespace

class QtOverlayWindow::Surface final : public QWidget {
  public:
    explicit Surface(PaintFunction paint)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
          paint_(std::move(paint)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint_(painter, QSizeF(size()));
    }

  private:
    PaintFunction paint_;
};

QtOverlayWindow::QtOverlayWindow(const Rect& frame, PaintFunction paint)
    : surface_(std::make_unique<Surface>(std::move(paint))) {
    surface_->setGeometry(toQRect(frame));
}

QtOverlayWindow::~QtOverlayWindow() = default;

Rect QtOverlayWindow::frame() const {
    return fromQRect(surface_->geometry());
}

void QtOverlayWindow::setFrame(const Rect& frame) {
    surface_->setGeometry(toQRect(frame));
    surface_->update();
}

void QtOverlayWindow::orderFrontRegardless() {
    surface_->show();
    surface_->raise();
}

void QtOverlayWindow::orderOut() {
    surface_->hide();
}

bool QtOverlayWindow::isVisible() const {
    return surface_->isVisible();
}

std::int64_t QtOverlayWindow::windowNumber() const {
    return static_cast<std::int64_t>(surface_->winId());
}

void QtOverlayWindow::setNeedsDisplay() {
    surface_->update();
}

void QtOverlayWindow::setNeedsDisplay(const PixelRegion& region) {
    if (!region.empty()) {
        surface_->update(toQRegion(region));
    }
}

void QtOverlayWindow::setShape(const PixelRegion& region) {
    // The window system shapes the window (on X11 with the Shape extension); Qt then draws only within it.
    surface_->setMask(region.empty() ? kNothingShown : toQRegion(region));
}

void QtOverlayWindow::clearShape() {
    surface_->clearMask();
}

}  // namespace zovovazi
