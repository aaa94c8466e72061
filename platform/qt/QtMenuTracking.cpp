/*
 * Forwards the show and hide signals of tracked menus to one pair of handlers, with the menu's
 * address as its identity.
 */
#include "platform/qt/QtMenuTracking.h"

#include <QApplication>
#include <QMenu>

namespace zovovazi {

bool QtMenuTracking::isTrackingMenu() const {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
}

void QtMenuTracking::observe(Handler didBeginTracking, Handler didEndTracking) {
    didBegin_ = std::move(didBeginTracking);
    didEnd_ = std::move(didEndTracking);
}

// Handlers are looked up when a signal fires, so observe() may come later. This object must
// outlive the menu's signals.
void QtMenuTracking::track(QMenu* menu) {
    const auto identity = reinterpret_cast<MenuIdentity>(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, identity] {
        if (didBegin_) {
            didBegin_(identity);
        }
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this, identity] {
        if (didEnd_) {
            didEnd_(identity);
        }
    });
}

}  // namespace zovovazi
