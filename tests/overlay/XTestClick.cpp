/*
 * Clicks through the XTest extension on a short-lived connection of its own to the default
 * display.
 */
#include "tests/overlay/XTestClick.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zovovazi::testing {

bool clickOnScreen(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Waits until the server has processed the queued events before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

}  // namespace zovovazi::testing
