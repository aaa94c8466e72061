#pragma once

#include <memory>
#include <string>

#include "platform/Workspace.h"
#include "platform/linux/DesktopApplications.h"

namespace zovovazi {

// The workspace of an X11 desktop, read from the properties that EWMH window managers and clients keep: the
// root window's _NET_ACTIVE_WINDOW, _NET_CLIENT_LIST and _NET_CLIENT_LIST_STACKING, and each window's
// _NET_WM_PID, WM_CLASS, _NET_WM_NAME (else WM_NAME) and _NET_WM_STATE. An application is the process that
// owns a window; windows that do not name their process belong to no application. The windows of this
// process carry this program's own bundle identifier. Screens come from RandR monitors, else the root
// window. Without a display every answer is empty; a window that vanishes while it is read is left out.
class X11Workspace final : public Workspace {
  public:
    // Connects to the named display, or to $DISPLAY when the name is empty.
    X11Workspace(std::string ownBundleIdentifier, DesktopApplications applications,
                 const std::string& displayName);
    ~X11Workspace() override;

    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    bool isConnected() const { return connection_ != nullptr; }

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override;
    std::optional<ApplicationWindow> frontWindow(std::int32_t processIdentifier) override;
    std::vector<Rect> screenFrames() override;

  private:
    struct Connection;

    std::optional<RunningApplication> applicationOfWindow(unsigned long window);

    std::string ownBundleIdentifier_;
    DesktopApplications applications_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace zovovazi
