/*
 * Keeps compositing_ in step with the owner of the screen's compositing selection. The constructor
 * reads the owner once and, with XFixes, selects owner changes and watches the socket; readEvents
 * then updates the flag and signals a change. Without XFixes the first answer stays for good.
 */
#include "platform/linux/X11CompositorPresence.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace zovovazi {

struct X11CompositorPresence::Connection {
    Display* display = nullptr;
    Atom selection = None;
    // Extensions are asked for before use: Xlib prints a complaint for every call to a missing one.
    bool hasXFixes = false;
    // The server assigns extension event numbers at run time, so readEvents adds this base to
    // XFixesSelectionNotify before comparing.
    int xfixesEventBase = 0;
};

X11CompositorPresence::X11CompositorPresence(MainQueue& mainQueue, const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) {
        return;
    }
    connection_ = std::make_unique<Connection>();
    connection_->display = display;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    connection_->selection = XInternAtom(display, name.c_str(), False);
    int errorBase = 0;
    connection_->hasXFixes = XFixesQueryExtension(display, &connection_->xfixesEventBase, &errorBase);
    if (connection_->hasXFixes) {
        // Asked before the owner is read, so that no change after the answer goes unreported.
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), connection_->selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    compositing_ = XGetSelectionOwner(display, connection_->selection) != None;
    if (connection_->hasXFixes) {
        readable_ = mainQueue.watchReadable(ConnectionNumber(display), [this] { readEvents(); });
    }
}

// The watch ends before the connection closes, so the queue never polls a closed descriptor or
// calls readEvents without a display.
X11CompositorPresence::~X11CompositorPresence() {
    readable_.cancel();
    if (connection_) {
        XCloseDisplay(connection_->display);
    }
}

// Compares the state before and after the whole batch: an owner that leaves and is replaced within
// one batch sends no signal. The flag is already new when the signal goes out.
void X11CompositorPresence::readEvents() {
    Display* display = connection_->display;
    const bool before = compositing_;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != connection_->xfixesEventBase + XFixesSelectionNotify) {
            continue;
        }
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection == connection_->selection) {
            // The window-destroyed and client-closed subtypes both mean that the selection lost
            // its owner, so they count as not composited.
            compositing_ = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
        }
    }
    if (compositing_ != before) {
        changed_.send();
    }
}

}  // namespace zovovazi
