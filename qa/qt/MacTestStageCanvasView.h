#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "platform/SyntheticInput.h"

namespace zovovazi {

class MacTestPresentationWindow;

// The content of the test presentation's window: draws its stage at the view's size and hands it the keys
// of its table and the wheel. It holds the presentation weakly and draws nothing once it is gone.
class MacTestStageCanvasView final : public QWidget {
  public:
    explicit MacTestStageCanvasView(std::weak_ptr<MacTestPresentationWindow> ownerWindow,
                                    QWidget* parent = nullptr);

    // The virtual key code of a Qt key that the presentation knows; none for the others.
    static std::optional<VirtualKeyCode> virtualKeyCodeOf(int qtKey);
    // Shift and Control; the synthetic input presses Control for Command.
    static EventFlags eventFlagsOf(Qt::KeyboardModifiers modifiers);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    std::weak_ptr<MacTestPresentationWindow> ownerWindow_;
};

}  // namespace zovovazi
