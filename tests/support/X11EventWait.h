#pragma once

#include <chrono>
#include <functional>

struct _XDisplay;  // Xlib's Display.

namespace zovovazi::testing {

// Handles the display's events until the condition holds, checking it again after each event, so that a
// test waits for what another client (a window manager, say) does without sleeping. False when the condition
// still does not hold at the deadline.
bool handleEventsUntil(::_XDisplay* display, std::chrono::steady_clock::time_point deadline,
                       const std::function<bool()>& condition);

}  // namespace zovovazi::testing
