#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/X11EventConnection.h"

namespace zovovazi {

// The workspace of an X11 desktop, read from the properties that EWMH window managers and clients keep: the
// root window's _NET_ACTIVE_WINDOW, _NET_CLIENT_LIST and _NET_CLIENT_LIST_STACKING, and each window's
// _NET_WM_PID, WM_CLASS, _NET_WM_NAME (else WM_NAME) and _NET_WM_STATE. An application is the process that
// owns a window; windows that do not name their process belong to no application. The windows of this
// process carry this program's own bundle identifier. Screens come from RandR monitors, else the root
// window. Without a display every answer is empty; a window that vanishes while it is read is left out.
//
// What X reports by events is kept from the events of the connection and answered from memory: the active
// window with its application, title and state, and the screens. Before it answers, the workspace takes in
// the events that have arrived by then, without waiting for the server. The active window's frame is read
// once and then kept from its ConfigureNotify events; the other windows and their frames are read when asked.
class X11Workspace final : public Workspace {
  public:
    // The connection must outlive the workspace.
    X11Workspace(std::string ownBundleIdentifier, DesktopApplications applications,
                 X11EventConnection& connection);
    ~X11Workspace() override;

    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    bool isConnected() const { return connection_.isConnected(); }

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override;
    std::optional<ApplicationWindow> frontWindow(std::int32_t processIdentifier) override;
    std::vector<Rect> screenFrames() override;

  private:
    struct Reader;
    // Where the active window is: its frame on the desktop, and its inside origin in its parent's and in the
    // desktop's coordinates, which a ConfigureNotify relative to the parent turns into a frame.
    struct ActiveWindowPlace {
        Rect frame;
        double xInParent = 0;
        double yInParent = 0;
    };
    // What is kept of the active window; its place is read when first asked for, then kept from its
    // ConfigureNotify events until it gets another parent.
    struct ActiveWindow {
        unsigned long window = 0;
        std::optional<RunningApplication> application;
        std::string title;
        bool isFullScreen = false;
        std::optional<ActiveWindowPlace> place;
    };

    void handle(const ::_XEvent& event);
    void readActiveWindow();
    void readActiveApplication();
    void followActiveWindowConfiguration(const ::_XEvent& event);
    void readScreens();
    std::optional<RunningApplication> applicationOfWindow(unsigned long window);

    std::string ownBundleIdentifier_;
    DesktopApplications applications_;
    X11EventConnection& connection_;
    std::unique_ptr<Reader> reader_;
    int randrEventBase_ = -1;
    std::optional<ActiveWindow> active_;
    std::vector<Rect> screens_;
    X11EventConnection::Subscription subscription_;
};

}  // namespace zovovazi
