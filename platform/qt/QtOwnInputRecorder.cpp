/*
 * Sees the application's events before their receivers do and hands the timestamps of key presses
 * and mouse button releases to the OwnInputTimes given at construction, which must outlive it.
 */
#include "platform/qt/QtOwnInputRecorder.h"

#include <QCoreApplication>
#include <QInputEvent>

namespace zovovazi {

QtOwnInputRecorder::QtOwnInputRecorder(OwnInputTimes& times) : times_(times) {
    QCoreApplication::instance()->installEventFilter(this);
}

QtOwnInputRecorder::~QtOwnInputRecorder() {
    // Null once the application object is gone; then no filter is left to remove.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool QtOwnInputRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonRelease) {
        // The window system's time of the event, in the milliseconds its monitors see.
        times_.note(static_cast<InputEventTime>(static_cast<QInputEvent*>(event)->timestamp()));
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zovovazi
