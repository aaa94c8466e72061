/*
 * Reads a window's map state on a short-lived connection of its own.
 */
#include "tests/overlay/XWindowMapState.h"

#include <X11/Xlib.h>

namespace zovovazi::testing {

bool isWindowMapped(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XWindowAttributes attributes{};
    // A mapped window below an unmapped ancestor is IsUnviewable, not IsUnmapped, and so counts as
    // mapped.
    const bool mapped = XGetWindowAttributes(display, static_cast<Window>(window), &attributes) != 0 &&
                        attributes.map_state != IsUnmapped;
    XCloseDisplay(display);
    return mapped;
}

}  // namespace zovovazi::testing
