/*
 * Ties a Qt widget to the test presentation: it paints the stage and passes on keys and wheel
 * deltas in the presentation's own terms. Each event locks the weak pointer anew, which keeps the
 * presentation alive until the handler returns; once it is gone, nothing is painted and keys go to
 * the base class.
 */
#include "qa/qt/MacTestStageCanvasView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include "qa/MacTestPresentationWindow.h"
#include "qa/qt/TestStageDrawing.h"

namespace zovovazi {

MacTestStageCanvasView::MacTestStageCanvasView(std::weak_ptr<MacTestPresentationWindow> ownerWindow,
                                               QWidget* parent)
    : QWidget(parent), ownerWindow_(std::move(ownerWindow)) {
    setFocusPolicy(Qt::StrongFocus);
}

std::optional<VirtualKeyCode> MacTestStageCanvasView::virtualKeyCodeOf(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Right:
            return kKeyCodeRightArrow;
        case Qt::Key_Left:
            return kKeyCodeLeftArrow;
        case Qt::Key_PageDown:
            return kKeyCodePageDown;
        case Qt::Key_PageUp:
            return kKeyCodePageUp;
        case Qt::Key_Space:
            return kKeyCodeSpace;
        case Qt::Key_B:
            return kKeyCodeB;
        // Qt names the character typed, so Shift can turn the same key into plus or underscore;
        // both forms must lead to the zoom keys.
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return kKeyCodeEquals;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return kKeyCodeMinus;
        case Qt::Key_Up:
            return kKeyCodeUpArrow;
        case Qt::Key_Down:
            return kKeyCodeDownArrow;
        default:
            return std::nullopt;
    }
}

EventFlags MacTestStageCanvasView::eventFlagsOf(Qt::KeyboardModifiers modifiers) {
    EventFlags flags = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        flags |= kEventFlagShift;
    }
    // On macOS Qt by default reports Command as ControlModifier. handleVirtualKey() accepts either
    // flag for zooming, so Command with plus still zooms in.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        flags |= kEventFlagControl;
    }
    return flags;
}

void MacTestStageCanvasView::paintEvent(QPaintEvent*) {
    const std::shared_ptr<MacTestPresentationWindow> owner = ownerWindow_.lock();
    if (!owner) {
        return;
    }
    QPainter painter(this);
    drawTestStage(painter, QSizeF(size()), *owner);
}

void MacTestStageCanvasView::keyPressEvent(QKeyEvent* event) {
    const std::shared_ptr<MacTestPresentationWindow> owner = ownerWindow_.lock();
    const std::optional<VirtualKeyCode> keyCode = virtualKeyCodeOf(event->key());
    if (owner && keyCode && owner->handleVirtualKey(*keyCode, eventFlagsOf(event->modifiers()))) {
        event->accept();
        return;
    }
    // The base class ignores the event, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void MacTestStageCanvasView::wheelEvent(QWheelEvent* event) {
    // Accepted before the owner is looked up, so the wheel does not reach a parent even when the
    // presentation is gone.
    event->accept();
    const std::shared_ptr<MacTestPresentationWindow> owner = ownerWindow_.lock();
    if (!owner) {
        return;
    }
    // Without precise deltas a notch of 120 eighths of a degree counts as 120 pixels, the synthetic input's
    // wheel click, so a crown's pixels arrive as they were sent.
    const QPoint pixels = event->pixelDelta();
    owner->handlePixelWheel(pixels.isNull() ? event->angleDelta().y() : pixels.y());
}

}  // namespace zovovazi
