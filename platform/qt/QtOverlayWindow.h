#pragma once

#include <functional>
#include <memory>

#include "platform/OverlayWindow.h"

class QPainter;
class QSizeF;

namespace zovovazi {

// The overlay window as a frameless, always-on-top, input-transparent Qt tool window with a transparent
// background, shown without taking focus. Its content is drawn by the given function on every repaint, onto
// a transparent surface of the window's size, clipped to what is to be drawn again. Its shape is the widget's
// mask. Needs a QApplication.
class QtOverlayWindow final : public OverlayWindow {
  public:
    using PaintFunction = std::function<void(QPainter& painter, const QSizeF& size)>;

    QtOverlayWindow(const Rect& frame, PaintFunction paint);
    ~QtOverlayWindow() override;

    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    bool isVisible() const override;
    std::int64_t windowNumber() const override;
    void setNeedsDisplay() override;
    void setNeedsDisplay(const PixelRegion& region) override;
    void setShape(const PixelRegion& region) override;
    void clearShape() override;

  private:
    class Surface;
    std::unique_ptr<Surface> surface_;
};

}  // namespace zovovazi
