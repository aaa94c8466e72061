/*
 * Links the living traps into a stack through current_ and outer_, so they must be destroyed in
 * the reverse order of their creation.
 */
#include "platform/linux/X11ErrorTrap.h"

namespace zovovazi {

X11ErrorTrap::X11ErrorTrap(Display* display)
    : display_(display), firstRequest_(XNextRequest(display)), outer_(current_) {
    previous_ = XSetErrorHandler(&X11ErrorTrap::handle);
    current_ = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    if (XNextRequest(display_) != firstRequest_) {
        XSync(display_, False);
    }
    XSetErrorHandler(previous_);
    current_ = outer_;
}

int X11ErrorTrap::handle(Display* display, XErrorEvent* event) {
    const X11ErrorTrap* outermost = current_;
    for (const X11ErrorTrap* trap = current_; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display) {
            return 0;
        }
        outermost = trap;
    }
    // An inner trap's previous_ is normally this very function; only the outermost one leads out
    // of the traps without calling it again.
    return outermost->previous_ != nullptr ? outermost->previous_(display, event) : 0;
}

}  // namespace zovovazi
