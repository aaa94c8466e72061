#include "platform/qt/QtOverlayWindow.h"

#include <QPainter>
#include <QWidget>

#include "platform/qt/QtGeometry.h"

namespace zovovazi {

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

}  // namespace zovovazi
