/*
 * Passes the question about posting input on to the synthetic input, and answers the one about
 * capturing the screen by trying it: one pixel of the root window is read. The first such question
 * opens the display connection and stores the verdict, so later ones send the server nothing.
 */
#include "platform/linux/X11SystemPermissions.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace zovovazi {

namespace {

// Stands in for Xlib's default handler, which would end the process on an X error.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

struct X11SystemPermissions::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

X11SystemPermissions::X11SystemPermissions(SyntheticInput& input, std::string displayName)
    : input_(input), displayName_(std::move(displayName)) {}

X11SystemPermissions::~X11SystemPermissions() = default;

// A failed attempt is remembered as well: after it, each call gives null without trying to connect
// again.
X11SystemPermissions::Connection* X11SystemPermissions::connection() {
    if (!triedToConnect_) {
        triedToConnect_ = true;
        const char* name = displayName_.empty() ? std::getenv("DISPLAY") : displayName_.c_str();
        if (name != nullptr && name[0] != '\0') {
            if (Display* display = XOpenDisplay(name)) {
                connection_ = std::make_unique<Connection>();
                connection_->display = display;
            }
        }
    }
    return connection_.get();
}

bool X11SystemPermissions::isAccessibilityTrusted(bool) {
    return input_.isAccessibilityTrusted();
}

bool X11SystemPermissions::hasScreenCaptureAccess() {
    if (screenCaptureAccess_) {
        return *screenCaptureAccess_;
    }
    const Connection* c = connection();
    if (c == nullptr) {
        screenCaptureAccess_ = false;
        return false;
    }
    // Reading one pixel of the root window is what any capture needs; a refusal arrives as an X error.
    const auto previous = XSetErrorHandler(ignoreXError);
    XImage* image = XGetImage(c->display, DefaultRootWindow(c->display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    // The ignoring handler must stay until the server has dealt with all that was sent, or a late
    // error would meet the restored one.
    XSync(c->display, False);
    XSetErrorHandler(previous);
    screenCaptureAccess_ = image != nullptr;
    if (image != nullptr) {
        XDestroyImage(image);
    }
    return *screenCaptureAccess_;
}

}  // namespace zovovazi
