#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zovovazi {

// What is known about one application process. A value: it does not follow the process after it is read.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    // Reverse-DNS identifier of the application; none when it cannot be told.
    std::optional<std::string> bundleIdentifier;
    // Name of the application for the user, in the user's language when known.
    std::optional<std::string> localizedName;
    // The process has ended.
    bool isTerminated = false;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The window of an application that the user works in (its focused window, or its topmost one).
struct ApplicationWindow {
    // The window's title; empty when it has none.
    std::string title;
    // The window is in the system's full-screen state.
    bool isFullScreen = false;
    // Position and size on the desktop, origin at its top left corner.
    Rect frame;

    friend bool operator==(const ApplicationWindow&, const ApplicationWindow&) = default;
};

// The desktop as the presenter sees it: which application is in front, which ones run, what their windows
// show and where the screens are. Every answer is read fresh from the system; without a desktop, and for
// processes or windows that vanished, the answers are empty. Main thread only.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // The application that receives the user's key presses; none when no application is in front.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    // One entry per application process that shows a window; a process whose windows are all gone is no
    // longer listed.
    virtual std::vector<RunningApplication> runningApplications() = 0;

    // The front window of the process; none when it shows no window.
    virtual std::optional<ApplicationWindow> frontWindow(std::int32_t processIdentifier) = 0;

    // The frames of all screens, the primary one first; empty when there is no screen. They are in the same
    // units as window frames (pixels on X11, where the system's screen list may count in scaled points), so
    // that a window can be compared with the screen it covers.
    virtual std::vector<Rect> screenFrames() = 0;
};

}  // namespace zovovazi
