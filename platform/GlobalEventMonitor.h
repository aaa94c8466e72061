#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/SyntheticInput.h"

namespace zovovazi {

// When an input event happened, in milliseconds of the window system's own clock (it wraps around). The same
// press carries the same time wherever it is seen, in a monitor and in this application's own windows.
using InputEventTime = std::uint32_t;

// Keeps a monitor installed; destroying it removes the monitor.
class EventMonitorToken {
  public:
    virtual ~EventMonitorToken() = default;
};

// Sees the user's key presses and mouse clicks wherever they go, also when another application receives
// them. Handlers run on the main thread. Main thread only.
class GlobalEventMonitor {
  public:
    // A key went down, with its virtual key code. Keys the monitor has no code for are dropped at once, and
    // nothing of them is kept.
    using KeyDown = std::function<void(VirtualKeyCode keyCode, InputEventTime time)>;
    // The left or the right mouse button was released.
    using MouseUp = std::function<void(InputEventTime time)>;

    virtual ~GlobalEventMonitor() = default;

    // None when the system refuses to monitor.
    virtual std::unique_ptr<EventMonitorToken> addKeyDownMonitor(KeyDown handler) = 0;
    virtual std::unique_ptr<EventMonitorToken> addMouseUpMonitor(MouseUp handler) = 0;
};

}  // namespace zovovazi
