/*
 * Turns X events from the shared connection into calls of the installed handlers. The constructor
 * interns the atoms and adds one listener, but events are selected only when the first observer or
 * monitor of a kind arrives. From there handle sends root property changes to handleRootProperty,
 * which compares them with the last known process or desktop, and XInput events to handleInput,
 * which filters out synthetic devices and calls the monitors by kind. Root observers stay for the
 * life of the object, while key and mouse monitors go with their token.
 */
#include "platform/linux/X11ActivityMonitor.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <array>
#include <cstring>
#include <utility>
#include <variant>

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/XInputDevices.h"

namespace zovovazi {

namespace {

// X numbers the middle button 2 and wheel clicks from 4 up, so neither of them reaches a mouse-up
// monitor.
constexpr int kLeftButton = 1;
constexpr int kRightButton = 3;

}  // namespace

// Only the lower-case symbols of letters are listed, because handleInput looks up the unshifted
// level: Shift+N arrives here as XK_n, while XK_N itself would give no code.
std::optional<VirtualKeyCode> monitoredKeyCode(unsigned long keysym) {
    switch (keysym) {
        case XK_Right:
            return kKeyCodeRightArrow;
        case XK_Down:
            return kKeyCodeDownArrow;
        case XK_space:
            return kKeyCodeSpace;
        case XK_Next:
            return kKeyCodePageDown;
        case XK_Return:
            return kKeyCodeReturn;
        case XK_n:
            return kKeyCodeN;
        case XK_Left:
            return kKeyCodeLeftArrow;
        case XK_Up:
            return kKeyCodeUpArrow;
        case XK_Prior:
            return kKeyCodePageUp;
        case XK_BackSpace:
            return kKeyCodeDelete;
        case XK_p:
            return kKeyCodeP;
        case XK_Home:
            return kKeyCodeHome;
        case XK_End:
            return kKeyCodeEnd;
        case XK_Escape:
            return kKeyCodeEscape;
        default:
            return std::nullopt;
    }
}

// The installed monitors by token; a token's id is never given out again.
struct X11ActivityMonitor::Monitors {
    // Ids only grow, so walking the map visits the monitors in the order they were installed.
    std::uint64_t nextId = 1;
    // The alternative held by the variant is the monitor's kind; there is no separate field for
    // it.
    std::map<std::uint64_t, std::variant<KeyDown, MouseUp>> handlers;

    // Calls every monitor of the kind installed now; a handler may remove monitors meanwhile.
    template <typename Handler, typename... Arguments>
    void notify(Arguments... arguments) const {
        // The handlers are copied first because a token destroyed inside a handler erases from the
        // map being walked. A monitor removed by an earlier handler of the same round is therefore
        // still called once more.
        std::vector<Handler> called;
        for (const auto& entry : handlers) {
            if (const Handler* handler = std::get_if<Handler>(&entry.second)) {
                called.push_back(*handler);
            }
        }
        for (const Handler& handler : called) {
            handler(arguments...);
        }
    }
};

// Holds the registry weakly, so a token may be destroyed after the monitor and then has nothing to
// erase.
class X11ActivityMonitor::Token final : public EventMonitorToken {
  public:
    Token(std::weak_ptr<Monitors> monitors, std::uint64_t id) : monitors_(std::move(monitors)), id_(id) {}
    ~Token() override {
        if (const auto monitors = monitors_.lock()) {
            monitors->handlers.erase(id_);
        }
    }

  private:
    std::weak_ptr<Monitors> monitors_;
    std::uint64_t id_;
};

X11ActivityMonitor::X11ActivityMonitor(X11EventConnection& connection, Workspace& workspace)
    : connection_(connection), workspace_(workspace), monitors_(std::make_shared<Monitors>()) {
    if (!connection_.isConnected()) {
        return;
    }
    Display* display = connection_.display();
    std::array<const char*, 3> names = {"_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP", "XTEST Device"};
    std::array<Atom, names.size()> atoms{};
    // False creates atoms that do not exist yet, so the comparisons also work when a window
    // manager starts later. One call fetches all three in a single round trip.
    XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                 atoms.data());
    activeWindowAtom_ = atoms[0];
    currentDesktopAtom_ = atoms[1];
    xtestDeviceAtom_ = atoms[2];
    subscription_ = connection_.addListener([this](const XEvent& event) { handle(event); });
}

X11ActivityMonitor::~X11ActivityMonitor() = default;

void X11ActivityMonitor::observeApplicationActivation(ApplicationActivated handler) {
    activationHandlers_.push_back(std::move(handler));
    watchRootProperties();
}

void X11ActivityMonitor::observeActiveSpaceChange(ActiveSpaceChanged handler) {
    spaceHandlers_.push_back(std::move(handler));
    watchRootProperties();
}

std::unique_ptr<EventMonitorToken> X11ActivityMonitor::addKeyDownMonitor(KeyDown handler) {
    return install(XI_RawKeyPress, std::move(handler));
}

std::unique_ptr<EventMonitorToken> X11ActivityMonitor::addMouseUpMonitor(MouseUp handler) {
    return install(XI_RawButtonRelease, std::move(handler));
}

// Gives a null token without XInput 2.2. Destroying the last token does not deselect the event
// type: the events keep arriving and notify finds no handler for them.
std::unique_ptr<EventMonitorToken> X11ActivityMonitor::install(int rawEventType,
                                                              std::variant<KeyDown, MouseUp> handler) {
    if (!connection_.inputExtensionOpcode()) {
        return nullptr;
    }
    watchInputDevices();
    // The connection adds this type to those already selected, so a mouse monitor installed after
    // a key monitor leaves key presses selected.
    connection_.selectInputEvents(XIAllMasterDevices, {rawEventType});
    const std::uint64_t id = monitors_->nextId++;
    monitors_->handlers.emplace(id, std::move(handler));
    return std::make_unique<Token>(monitors_, id);
}

void X11ActivityMonitor::watchRootProperties() {
    if (rootPropertiesWatched_ || !connection_.isConnected()) {
        return;
    }
    rootPropertiesWatched_ = true;
    // Selected before the state below is read, so a change in between still arrives as an event
    // instead of being missed.
    connection_.selectEvents(connection_.rootWindow(), PropertyChangeMask);
    // What is in front and shown now is where the user already is: only changes from here on count.
    if (const auto front = workspace_.frontmostApplication()) {
        reportedProcess_ = front->processIdentifier;
    }
    desktop_ = currentDesktop();
    connection_.dispatchQueuedEventsLater();
}

void X11ActivityMonitor::watchInputDevices() {
    if (inputWatched_) {
        return;
    }
    inputWatched_ = true;
    // XInput accepts hierarchy events for XIAllDevices only. They are selected before the devices
    // are read, so a device added after the reading causes another one.
    connection_.selectInputEvents(XIAllDevices, {XI_HierarchyChanged});
    readOwnSyntheticDevices();
    connection_.dispatchQueuedEventsLater();
}

// Rebuilds the set from nothing each time, since a device id may vanish or pass to another device.
// If the query fails the set stays empty and no input is filtered.
void X11ActivityMonitor::readOwnSyntheticDevices() {
    Display* display = connection_.display();
    ownSyntheticDevices_.clear();
    X11ErrorTrap trap(display);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (devices == nullptr) {
        return;
    }
    // The XTest devices of the core pair carry the synthetic input of the clients pinned to it, this
    // program's among them.
    std::set<int> corePair;
    // A master pointer's attachment is its paired master keyboard: pointer 2 attached to 3 gives
    // {2, 3}. Without a core pointer the pair stays empty and every device is skipped below.
    if (const XIDeviceInfo* pointer = findCorePointer(devices, count)) {
        corePair = {pointer->deviceid, pointer->attachment};
    }
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        // A slave's attachment is the master it feeds, so masters, floating slaves and slaves of
        // other pairs drop out here.
        if ((device.use != XISlavePointer && device.use != XISlaveKeyboard) ||
            !corePair.contains(device.attachment)) {
            continue;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // A device removed meanwhile fails here and is left out.
        const Status status = XIGetProperty(display, device.deviceid, xtestDeviceAtom_, 0, 1, False,
                                            XA_INTEGER, &type, &format, &items, &remaining, &data);
        // A device without the property answers with success, type None and no items. The item
        // count is tested before data[0] is read, as data may be null then.
        if (status == Success && type == XA_INTEGER && format == 8 && items >= 1 && data[0] == 1) {
            ownSyntheticDevices_.insert(device.deviceid);
        }
        // Xlib can hand out a buffer even when the type or format did not match, so it is freed
        // whatever the test above said.
        if (data != nullptr) {
            XFree(data);
        }
    }
    XIFreeDeviceInfo(devices);
}

// Asks the server and waits for the answer; none when the root window lacks the property or holds
// it in another type or size.
std::optional<long> X11ActivityMonitor::currentDesktop() {
    Display* display = connection_.display();
    X11ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<long> desktop;
    if (XGetWindowProperty(display, connection_.rootWindow(), currentDesktopAtom_, 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &remaining, &data) == Success &&
        type == XA_CARDINAL && format == 32 && items == 1) {
        // Xlib hands out 32-bit items as long.
        desktop = *reinterpret_cast<const long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return desktop;
}

// Property changes of other windows are ignored, as other listeners may have selected them on this
// shared connection. The cookie's data is null when fetching it failed.
void X11ActivityMonitor::handle(const XEvent& event) {
    if (event.type == PropertyNotify && event.xproperty.window == connection_.rootWindow()) {
        handleRootProperty(event.xproperty.atom);
        return;
    }
    const std::optional<int> opcode = connection_.inputExtensionOpcode();
    if (opcode && event.type == GenericEvent && event.xcookie.extension == *opcode &&
        event.xcookie.data != nullptr) {
        handleInput(event.xcookie.data, event.xcookie.evtype);
    }
}

void X11ActivityMonitor::handleRootProperty(unsigned long atom) {
    if (atom == activeWindowAtom_ && !activationHandlers_.empty()) {
        // The window manager rewrites the property on every focus change, also between windows of one
        // application: only another process counts as an activation.
        const auto front = workspace_.frontmostApplication();
        // The last process is kept while nothing is in front: 100, none, 100 reports nothing, but
        // 100, none, 200 reports 200.
        if (!front || front->processIdentifier == reportedProcess_) {
            return;
        }
        reportedProcess_ = front->processIdentifier;
        // Walks a copy, because a handler that adds an observer may reallocate the vector; the new
        // observer is first called at the next change.
        for (const ApplicationActivated& handler : std::vector(activationHandlers_)) {
            handler(front);
        }
    } else if (atom == currentDesktopAtom_ && !spaceHandlers_.empty()) {
        const std::optional<long> desktop = currentDesktop();
        // Needs two known numbers: 0 to 1 fires, but none to 0 only sets the starting value. An
        // unreadable property keeps the old number, so 1, none, 1 stays silent.
        const bool changed = desktop && desktop_ && *desktop != *desktop_;
        if (desktop) {
            desktop_ = desktop;
        }
        if (changed) {
            for (const ActiveSpaceChanged& handler : std::vector(spaceHandlers_)) {
                handler();
            }
        }
    }
}

void X11ActivityMonitor::handleInput(const void* data, int type) {
    if (type == XI_HierarchyChanged) {
        // Device ids must be current before the next raw event is filtered by them.
        readOwnSyntheticDevices();
        return;
    }
    if (type != XI_RawKeyPress && type != XI_RawButtonRelease) {
        return;
    }
    const auto& raw = *static_cast<const XIRawEvent*>(data);
    // The source id names the physical or XTest device behind the master, which is what the set
    // holds.
    if (ownSyntheticDevices_.contains(raw.sourceid)) {
        return;
    }
    const auto time = static_cast<InputEventTime>(raw.time);
    if (type == XI_RawKeyPress) {
        // Group 0 and level 0 ignore modifiers and the active layout group. Keypad keys have
        // symbols of their own there, such as XK_KP_End, and so are not reported.
        const KeySym keysym =
            XkbKeycodeToKeysym(connection_.display(), static_cast<KeyCode>(raw.detail), 0, 0);
        const std::optional<VirtualKeyCode> keyCode = monitoredKeyCode(keysym);
        if (!keyCode) {
            return;
        }
        monitors_->notify<KeyDown>(*keyCode, time);
        return;
    }
    if (raw.detail == kLeftButton || raw.detail == kRightButton) {
        monitors_->notify<MouseUp>(time);
    }
}

}  // namespace zovovazi
