#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ChangeSignal.h"
#include "platform/Geometry.h"

namespace zovovazi {

// One attached display as the window system describes it.
struct ScreenDescription {
    // Tells screens apart while they stay attached: two descriptions of the same screen carry the same value.
    std::uint64_t identity = 0;
    // Position and size on the desktop, in points.
    Rect frame;
    // The number under which the capture knows this display, when the system gives one.
    std::optional<std::uint32_t> displayID;
    // Position and size on the window system's root window, in device pixels.
    Rect pixelFrame;
};

// The attached displays. Main thread only.
class ScreenList {
  public:
    virtual ~ScreenList() = default;

    // Every attached screen, the system's primary one first.
    virtual std::vector<ScreenDescription> screens() const = 0;
    // The screen that holds the window with keyboard focus, when the system can tell.
    virtual std::optional<ScreenDescription> mainScreen() const = 0;
    // The display the system treats as its main one, for when a screen carries no display number.
    virtual std::uint32_t mainDisplayID() const = 0;
    // Sent whenever a screen is attached, removed, moved or resized.
    virtual ChangeSignal& parametersChanged() = 0;
};

// The middle of the primary screen in the window system's device pixels, where the pointer moves: there it
// lands on whatever fills the screen. None without a screen.
inline std::optional<Point> primaryScreenCentre(const ScreenList& screens) {
    const std::vector<ScreenDescription> all = screens.screens();
    if (all.empty()) {
        return std::nullopt;
    }
    const Rect& frame = all.front().pixelFrame;
    return Point{frame.x + frame.width / 2, frame.y + frame.height / 2};
}

}  // namespace zovovazi
