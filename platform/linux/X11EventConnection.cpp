/*
 * Reads one X connection and passes each event to the registered listeners. The main queue's read
 * source calls dispatchEvents, and dispatchQueuedEventsLater posts the same call for events that
 * replies have already pulled off the socket. Listeners live in a registry that subscriptions
 * point to weakly, so either side may go first. The select methods remember what was asked for,
 * because X replaces a client's earlier selection instead of adding to it.
 */
#include "platform/linux/X11EventConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <utility>

#include "platform/linux/X11ErrorTrap.h"

namespace zovovazi {

// Looks in Xlib's queue first, since events already read no longer make the socket readable. The
// poll has a zero timeout and also counts a hang-up as something to read.
bool hasIncomingEvents(Display* display) {
    if (XEventsQueued(display, QueuedAlready) > 0) {
        return true;
    }
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
}

// Growing ids make the map order the order of adding. Listeners are shared so that a dispatch can
// hold one that is being removed.
struct X11EventConnection::Subscription::Registry {
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
};

X11EventConnection::Subscription::Subscription(std::weak_ptr<Registry> registry, std::uint64_t id)
    : registry_(std::move(registry)), id_(id) {}

// Removes the listener held so far before taking over the other one, which a defaulted assignment
// would leave installed.
X11EventConnection::Subscription& X11EventConnection::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

X11EventConnection::Subscription::~Subscription() {
    reset();
}

void X11EventConnection::Subscription::reset() {
    if (const auto registry = registry_.lock()) {
        registry->listeners.erase(id_);
    }
    registry_.reset();
}

X11EventConnection::X11EventConnection(MainQueue& mainQueue, const std::string& displayName)
    : mainQueue_(mainQueue), listeners_(std::make_shared<Subscription::Registry>()) {
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display_ == nullptr) {
        return;
    }
    root_ = DefaultRootWindow(display_);
    // Once Xlib reads keys through the keyboard extension, the server tells it of a changed mapping only
    // when it asks to be told.
    int xkbOpcode = 0;
    int xkbEventBase = 0;
    int xkbErrorBase = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &xkbOpcode, &xkbEventBase, &xkbErrorBase, &xkbMajor, &xkbMinor)) {
        constexpr unsigned int kMappingChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, kMappingChanges, kMappingChanges);
    }
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (XQueryExtension(display_, "XInputExtension", &opcode, &eventBase, &errorBase)) {
        // 2.2 delivers raw events also while another client grabs the device.
        int major = 2;
        int minor = 2;
        // The call replaces both numbers with the version agreed on: 2.0 leaves inputOpcode_
        // empty, while 2.2 or 3.0 sets it.
        if (XIQueryVersion(display_, &major, &minor) == Success &&
            (major > 2 || (major == 2 && minor >= 2))) {
            inputOpcode_ = opcode;
        }
    }
    readable_ = mainQueue_.watchReadable(ConnectionNumber(display_), [this] { dispatchEvents(); });
}

// The read source is cancelled before its descriptor closes. A dispatch still posted finds alive_
// expired and leaves the object alone.
X11EventConnection::~X11EventConnection() {
    readable_.cancel();
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

X11EventConnection::Subscription X11EventConnection::addListener(Listener listener) {
    const std::uint64_t id = listeners_->nextId++;
    listeners_->listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return Subscription(listeners_, id);
}

void X11EventConnection::selectEvents(unsigned long window, long mask) {
    if (display_ == nullptr) {
        return;
    }
    long& selected = coreMasks_[window];
    // Sends a request only for new bits: asking twice for PropertyChangeMask on a window selects
    // once.
    if ((selected | mask) != selected) {
        selected |= mask;
        XSelectInput(display_, window, selected);
        XFlush(display_);
    }
}

// Erasing the mask lets a later window with the same id start from nothing. The trap takes the
// error of a window that is already destroyed.
void X11EventConnection::forgetWindow(unsigned long window) {
    if (display_ == nullptr || coreMasks_.erase(window) == 0) {
        return;
    }
    X11ErrorTrap trap(display_);
    XSelectInput(display_, window, NoEventMask);
}

void X11EventConnection::selectInputEvents(int deviceId, std::initializer_list<int> eventTypes) {
    if (display_ == nullptr || !inputOpcode_) {
        return;
    }
    std::vector<unsigned char>& bits = inputMasks_[deviceId];
    // Only the first call for a device adds bytes, all zero; later calls keep the bits already
    // set.
    bits.resize(static_cast<std::size_t>(XIMaskLen(XI_LASTEVENT)));
    for (const int type : eventTypes) {
        XISetMask(bits.data(), type);
    }
    // A selection replaces the earlier one of each device it names: every device's whole mask goes again.
    std::vector<XIEventMask> masks;
    for (auto& [device, deviceBits] : inputMasks_) {
        masks.push_back(XIEventMask{device, static_cast<int>(deviceBits.size()), deviceBits.data()});
    }
    XISelectEvents(display_, root_, masks.data(), static_cast<int>(masks.size()));
    XFlush(display_);
}

void X11EventConnection::dispatchEvents() {
    // Cleared before the early return, or a dispatch that finds nothing would block all later
    // posts.
    dispatchPosted_ = false;
    if (display_ == nullptr || dispatching_ || !hasIncomingEvents(display_)) {
        return;
    }
    dispatching_ = true;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Refreshed before the listeners run, so that key lookups inside them use the new mapping.
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
        const bool hasData = event.type == GenericEvent && XGetEventData(display_, &event.xcookie);
        // A listener may remove itself or another one: each is looked up again before it is called.
        std::vector<std::uint64_t> ids;
        // A listener added during this event is not in the list and first hears the next event.
        for (const auto& entry : listeners_->listeners) {
            ids.push_back(entry.first);
        }
        for (const std::uint64_t id : ids) {
            const auto found = listeners_->listeners.find(id);
            if (found != listeners_->listeners.end()) {
                // This copy keeps the function alive while it runs, even if it destroys its own
                // subscription.
                const std::shared_ptr<Listener> listener = found->second;
                (*listener)(event);
            }
        }
        // The fetched data ends here, so a listener must copy what it wants to keep.
        if (hasData) {
            XFreeEventData(display_, &event.xcookie);
        }
    }
    dispatching_ = false;
}

void X11EventConnection::dispatchQueuedEventsLater() {
    if (display_ == nullptr || dispatching_ || dispatchPosted_ || XEventsQueued(display_, QueuedAlready) == 0) {
        return;
    }
    dispatchPosted_ = true;
    // The task may run after the connection is destroyed, so it checks the weak pointer before
    // touching this.
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            dispatchEvents();
        }
    });
}

}  // namespace zovovazi
