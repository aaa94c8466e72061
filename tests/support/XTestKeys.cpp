/*
 * Types one key through the XTest extension, over a display connection that is opened and closed
 * within the call.
 */
#include "tests/support/XTestKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zovovazi::testing {

bool typeKeyOnDisplay(unsigned long keysym, bool withControl) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const KeyCode key = XKeysymToKeycode(display, keysym);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    // Keycode 0 means that no key carries the keysym. Control has to exist even when it is not
    // asked for.
    if (key == 0 || control == 0) {
        XCloseDisplay(display);
        return false;
    }
    if (withControl) {
        XTestFakeKeyEvent(display, control, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (withControl) {
        XTestFakeKeyEvent(display, control, False, CurrentTime);
    }
    // Returns once the server has handled the queued events.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

}  // namespace zovovazi::testing
