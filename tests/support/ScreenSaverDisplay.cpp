/*
 * Connects to its own X server, if that is running, and forces or resets the screen saver there.
 */
#include "tests/support/ScreenSaverDisplay.h"

#include <X11/Xlib.h>

namespace zovovazi::testing {

ScreenSaverDisplay::ScreenSaverDisplay() {
    if (server_.isRunning()) {
        control_ = XOpenDisplay(server_.displayName().c_str());
    }
}

ScreenSaverDisplay::~ScreenSaverDisplay() {
    // The connection closes here, before the member server_ is destroyed.
    if (control_ != nullptr) {
        XCloseDisplay(control_);
    }
}

void ScreenSaverDisplay::setScreenSaver(bool active) {
    if (control_ == nullptr) {
        return;
    }
    XForceScreenSaver(control_, active ? ScreenSaverActive : ScreenSaverReset);
    XSync(control_, False);
}

}  // namespace zovovazi::testing
