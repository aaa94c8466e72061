/*
 * Alternates between checking a condition, discarding queued X events and sleeping on the
 * connection until the deadline.
 */
#include "tests/support/X11EventWait.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace zovovazi::testing {

bool handleEventsUntil(Display* display, std::chrono::steady_clock::time_point deadline,
                       const std::function<bool()>& condition) {
    while (!condition()) {
        // Events already in Xlib's queue do not make the socket readable, so the queue must be
        // empty before poll may sleep.
        if (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) == 0) {
            return condition();
        }
    }
    return true;
}

}  // namespace zovovazi::testing
