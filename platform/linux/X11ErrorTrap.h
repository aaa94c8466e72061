#pragma once

#include <X11/Xlib.h>

namespace zovovazi {

// Xlib reports protocol errors, such as a request naming a window that was destroyed meanwhile, to one
// process-wide handler whose default ends the process. While a trap lives, the errors of its display are
// dropped, so the failing call just reports failure; errors of other displays go to the handler that was
// installed before. Every request made under a trap waits for its reply, so no error arrives after it; a
// trap under which nothing was asked does not wait for the server.
// Main thread only.
class X11ErrorTrap {
  public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  private:
    static int handle(Display* display, XErrorEvent* event);

    static inline X11ErrorTrap* current_ = nullptr;
    Display* display_;
    unsigned long firstRequest_;
    X11ErrorTrap* outer_;
    XErrorHandler previous_ = nullptr;
};

}  // namespace zovovazi
