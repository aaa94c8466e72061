/*
 * Hosts the stage canvas in a top-level Qt widget and can also paint the same stage into pixels
 * that a caller hands over. The window, its canvas and the factory pass the presentation on as a
 * weak pointer, so none of them keeps it alive. A redraw request goes to the canvas, while
 * drawStage bypasses the widgets and calls the shared stage drawing itself. The constructor and
 * fillMainScreen choose their screen by the same rule.
 */
#include "qa/qt/QtTestStageWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cstring>

#include "qa/MacTestPresentationWindow.h"
#include "qa/qt/MacTestStageCanvasView.h"
#include "qa/qt/TestStageDrawing.h"

namespace zovovazi {

namespace {

// Where the window goes when there is no screen at all.
const QRect kFallbackFrame(0, 0, 1440, 900);

// The screen of the window with the keyboard focus, else the primary one.
QScreen* mainScreen() {
    if (QWindow* focus = QGuiApplication::focusWindow(); focus != nullptr && focus->screen() != nullptr) {
        return focus->screen();
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

// Members are initialised in the order they are declared: presentation_ copies the pointer before
// canvas_ moves it away, and window_ exists before it becomes the canvas's parent. That parent
// deletes the canvas, so canvas_ is a plain pointer that must not be deleted here.
QtTestStageWindow::QtTestStageWindow(std::weak_ptr<MacTestPresentationWindow> presentation)
    : presentation_(presentation),
      window_(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                                     Qt::WindowMaximizeButtonHint)),
      canvas_(new MacTestStageCanvasView(std::move(presentation), window_.get())) {
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, QColor(245, 247, 252));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
    const QScreen* screen = mainScreen();
    window_->setGeometry(screen != nullptr ? screen->availableGeometry() : kFallbackFrame);
}

QtTestStageWindow::~QtTestStageWindow() = default;

void QtTestStageWindow::showRaiseAndActivate() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Key events go to the widget with the focus, so the canvas has to hold it, not the window
    // around it.
    canvas_->setFocus(Qt::OtherFocusReason);
}

void QtTestStageWindow::hide() {
    window_->hide();
}

void QtTestStageWindow::close() {
    window_->close();
}

bool QtTestStageWindow::isVisible() const {
    return window_->isVisible();
}

bool QtTestStageWindow::isKeyWindow() const {
    return window_->isActiveWindow();
}

bool QtTestStageWindow::isApplicationActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QtTestStageWindow::fillMainScreen() {
    const QScreen* screen = mainScreen();
    // Without a screen the window keeps its present geometry; the fallback frame serves the
    // constructor only.
    if (screen != nullptr && window_->geometry() != screen->availableGeometry()) {
        window_->setGeometry(screen->availableGeometry());
    }
}

void QtTestStageWindow::setTitle(const std::string& title) {
    window_->setWindowTitle(QString::fromStdString(title));
}

void QtTestStageWindow::redraw() {
    canvas_->update();
}

bool QtTestStageWindow::drawStage(BgrxImage& image, double scaleX, double scaleY) {
    const std::shared_ptr<MacTestPresentationWindow> presentation = presentation_.lock();
    // QImage writes to the buffer without knowing its length, so the size is proven first: 1440 x
    // 900 needs rows of at least 5760 bytes, and with such rows 5,184,000 bytes in all.
    if (!presentation || image.width <= 0 || image.height <= 0 || image.bytesPerRow < image.width * 4 ||
        image.pixels.size() <
            static_cast<std::size_t>(image.bytesPerRow) * static_cast<std::size_t>(image.height)) {
        return false;
    }
    // Qt's RGB32 has the byte order of the image: the stage is painted into its pixels in place.
    QImage target(image.pixels.data(), image.width, image.height, image.bytesPerRow, QImage::Format_RGB32);
    if (target.isNull()) {
        return false;
    }
    // Pixels that the scaled stage does not reach stay black.
    target.fill(Qt::black);
    QPainter painter(&target);
    painter.scale(scaleX, scaleY);
    drawTestStage(painter,
                  QSizeF(MacTestPresentationWindow::kStageWidth, MacTestPresentationWindow::kStageHeight),
                  *presentation);
    return true;
}

std::unique_ptr<TestStageWindow> QtTestStageWindowFactory::makeTestStageWindow(
    std::weak_ptr<MacTestPresentationWindow> presentation) {
    return std::make_unique<QtTestStageWindow>(std::move(presentation));
}

}  // namespace zovovazi
