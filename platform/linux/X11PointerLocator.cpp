#include "platform/linux/X11PointerLocator.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace zovovazi {

X11PointerLocator::X11PointerLocator(X11EventConnection& connection) : connection_(connection) {
    if (connection_.inputExtensionOpcode()) {
        subscription_ = connection_.addListener([this](const XEvent& event) { handle(event); });
    }
}

X11PointerLocator::~X11PointerLocator() = default;

std::optional<Point> X11PointerLocator::pointerPosition() {
    if (!connection_.isConnected()) {
        return std::nullopt;
    }
    connection_.dispatchEvents();
    if (known_) {
        return known_;
    }
    // Watched before it is read, so that a motion right after the reading is not missed.
    const bool watched = connection_.inputExtensionOpcode().has_value();
    if (watched) {
        connection_.selectInputEvents(XIAllMasterDevices, {XI_RawMotion});
    }
    Display* display = connection_.display();
    Window root = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    if (XQueryPointer(display, connection_.rootWindow(), &root, &child, &rootX, &rootY, &windowX, &windowY,
                      &mask) == 0) {
        return std::nullopt;
    }
    const Point position{static_cast<double>(rootX), static_cast<double>(rootY)};
    // Kept until the pointer's next motion.
    if (watched) {
        known_ = position;
    }
    connection_.dispatchQueuedEventsLater();
    return position;
}

void X11PointerLocator::handle(const XEvent& event) {
    if (event.type == GenericEvent && event.xcookie.extension == *connection_.inputExtensionOpcode() &&
        event.xcookie.evtype == XI_RawMotion) {
        known_.reset();
        connection_.deselectInputEvents(XIAllMasterDevices, {XI_RawMotion});
    }
}

}  // namespace zovovazi
