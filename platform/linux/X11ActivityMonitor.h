#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "platform/GlobalEventMonitor.h"
#include "platform/Workspace.h"
#include "platform/WorkspaceNotifications.h"
#include "platform/linux/X11EventConnection.h"

namespace zovovazi {

// The virtual key code of a key symbol that the monitor reports; none for every other key symbol.
std::optional<VirtualKeyCode> monitoredKeyCode(unsigned long keysym);

// Activity on an X11 desktop, from the events of one connection:
// - an application activated: the root window's _NET_ACTIVE_WINDOW changed to a window of another process
//   than the one reported last (the front application is read through the workspace); no active window
//   reports nothing;
// - the active desktop changed: the root window's _NET_CURRENT_DESKTOP changed from one number to another;
// - key presses and left or right button releases of every master device, from XInput 2.2 raw events. A key
//   is reported by the virtual key code of its symbol in the first group and level, and only when it has
//   one (see monitoredKeyCode). Input that the XTest devices of the core pointer and keyboard made (this
//   program's own synthetic input) is not reported.
// Without an EWMH window manager neither desktop notification fires; without a display or XInput 2.2 no
// monitor is installed.
class X11ActivityMonitor final : public WorkspaceNotifications, public GlobalEventMonitor {
  public:
    // The connection and the workspace must outlive the monitor. A workspace that keeps the active window
    // from the events of the same connection is made before the monitor, so that it has taken in a change of
    // _NET_ACTIVE_WINDOW when the monitor asks it for the front application.
    X11ActivityMonitor(X11EventConnection& connection, Workspace& workspace);
    ~X11ActivityMonitor() override;
    X11ActivityMonitor(const X11ActivityMonitor&) = delete;
    X11ActivityMonitor& operator=(const X11ActivityMonitor&) = delete;

    void observeApplicationActivation(ApplicationActivated handler) override;
    void observeActiveSpaceChange(ActiveSpaceChanged handler) override;
    std::unique_ptr<EventMonitorToken> addKeyDownMonitor(KeyDown handler) override;
    std::unique_ptr<EventMonitorToken> addMouseUpMonitor(MouseUp handler) override;

  private:
    struct Monitors;
    class Token;

    std::unique_ptr<EventMonitorToken> install(int rawEventType, std::variant<KeyDown, MouseUp> handler);
    void handle(const ::_XEvent& event);
    void handleRootProperty(unsigned long atom);
    void handleInput(const void* data, int type);
    void watchRootProperties();
    void watchInputDevices();
    void readOwnSyntheticDevices();
    std::optional<long> currentDesktop();

    X11EventConnection& connection_;
    Workspace& workspace_;
    X11EventConnection::Subscription subscription_;
    unsigned long activeWindowAtom_ = 0;
    unsigned long currentDesktopAtom_ = 0;
    unsigned long xtestDeviceAtom_ = 0;
    std::vector<ApplicationActivated> activationHandlers_;
    std::vector<ActiveSpaceChanged> spaceHandlers_;
    std::shared_ptr<Monitors> monitors_;
    bool rootPropertiesWatched_ = false;
    bool inputWatched_ = false;
    std::optional<std::int32_t> reportedProcess_;
    std::optional<long> desktop_;
    // Source devices whose input is this program's own.
    std::set<int> ownSyntheticDevices_;
};

}  // namespace zovovazi
