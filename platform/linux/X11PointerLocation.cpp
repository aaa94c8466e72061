#include "platform/linux/X11PointerLocation.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace zovovazi {

namespace {

// One frame of the screen: the position is asked for at most this often while the pointer moves.
constexpr double kFrameSeconds = 1.0 / 60;

}  // namespace

struct X11PointerLocation::Connection {
    Display* display = nullptr;
    int xinputOpcode = 0;
};

X11PointerLocation::X11PointerLocation(MainQueue& mainQueue, const Clock& clock,
                                       const std::string& displayName)
    : mainQueue_(mainQueue), clock_(clock) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) {
        return;
    }
    connection_ = std::make_unique<Connection>();
    connection_->display = display;
    // Extensions are asked for before use: Xlib prints a complaint for every call to a missing one. Raw
    // events reach the root window whatever window the pointer is over, also during grabs, from 2.1 on.
    int eventBase = 0;
    int errorBase = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &connection_->xinputOpcode, &eventBase, &errorBase) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    // Asked before the position is read, so that no movement after the answer goes unnoticed.
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    queryPosition();
    readable_ = mainQueue_.watchReadable(ConnectionNumber(display), [this] { readEvents(); });
}

X11PointerLocation::~X11PointerLocation() {
    readable_.cancel();
    pendingQuery_.cancel();
    if (connection_) {
        XCloseDisplay(connection_->display);
    }
}

bool X11PointerLocation::drainEvents() {
    Display* display = connection_->display;
    bool moved = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        moved = moved ||
                (event.xcookie.type == GenericEvent && event.xcookie.extension == connection_->xinputOpcode &&
                 event.xcookie.evtype == XI_RawMotion);
    }
    return moved;
}

void X11PointerLocation::readEvents() {
    if (!drainEvents() || pendingQuery_.isActive()) {
        return;
    }
    const double sinceLastQuery = clock_.uptime() - lastQueryUptime_;
    if (sinceLastQuery >= kFrameSeconds) {
        queryPosition();
    } else {
        pendingQuery_ = mainQueue_.postAfter(kFrameSeconds - sinceLastQuery, [this] { queryPosition(); });
    }
}

void X11PointerLocation::queryPosition() {
    pendingQuery_.cancel();
    pendingQuery_ = TaskHandle();
    lastQueryUptime_ = clock_.uptime();
    Display* display = connection_->display;
    Window root = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    // False when the pointer is on another of the display's screens.
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                      &buttons)) {
        position_ = Point{static_cast<double>(rootX), static_cast<double>(rootY)};
    } else {
        position_.reset();
    }
    // Events read along with the reply are not told by the read source; a movement among them may have come
    // after the answer, so the position is asked for once more with the next frame.
    if (drainEvents()) {
        pendingQuery_ = mainQueue_.postAfter(kFrameSeconds, [this] { queryPosition(); });
    }
}

}  // namespace zovovazi
