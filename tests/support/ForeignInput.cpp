/*
 * Injects XTest input through a second master pointer and keyboard pair, and counts input that
 * comes from the core pair's XTest devices. The constructor adds the pair, binds this connection
 * to it and selects raw events; isReady turns true only when it gets through to the end, and the
 * other methods rely on that. One connection does both jobs, so the counter goes by the source
 * device to leave this object's own input out.
 */
#include "tests/support/ForeignInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <set>

namespace zovovazi::testing {

namespace {

constexpr char kMasterName[] = "foreign";
constexpr char kCoreXTestKeyboard[] = "Virtual core XTEST keyboard";
constexpr char kCoreXTestPointer[] = "Virtual core XTEST pointer";

}  // namespace

struct ForeignInput::Connection {
    Display* display = nullptr;
    int inputOpcode = 0;
    std::set<int> coreXTestDevices;
    std::size_t coreSyntheticSeen = 0;

    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // Drains what has arrived without blocking, so it can be called before each wait.
    void readEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != GenericEvent || event.xcookie.extension != inputOpcode ||
                !XGetEventData(display, &event.xcookie)) {
                continue;
            }
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            // The source id names the device that made the input, whereas the event's device id
            // names the master it passed through.
            if (coreXTestDevices.contains(raw->sourceid)) {
                ++coreSyntheticSeen;
            }
            XFreeEventData(display, &event.xcookie);
        }
    }
};

ForeignInput::ForeignInput(const std::string& displayName) : connection_(std::make_unique<Connection>()) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        return;
    }
    connection_->display = display;
    int eventBase = 0;
    int errorBase = 0;
    // XInput 2 needs the client to state the version it speaks before other requests; the call may
    // lower these values.
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &connection_->inputOpcode, &eventBase, &errorBase) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        return;
    }
    XIAddMasterInfo add{};
    add.type = XIAddMaster;
    add.name = const_cast<char*>(kMasterName);
    add.send_core = True;
    add.enable = True;
    XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
    XSync(display, False);

    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int pointer = -1;
    for (int i = 0; i < count; ++i) {
        const char* name = devices[i].name;
        if (devices[i].use == XIMasterPointer && std::strcmp(name, "foreign pointer") == 0) {
            pointer = devices[i].deviceid;
        }
        if (std::strcmp(name, kCoreXTestKeyboard) == 0 || std::strcmp(name, kCoreXTestPointer) == 0) {
            connection_->coreXTestDevices.insert(devices[i].deviceid);
        }
    }
    XIFreeDeviceInfo(devices);
    // XTest requests act on the client pointer's pair, so setting it here is what routes this
    // connection's input through the new devices.
    if (pointer < 0 || connection_->coreXTestDevices.size() != 2 ||
        XISetClientPointer(display, None, pointer) != Success) {
        return;
    }

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    // One event per action: a key counts when pressed and a button when released, so a keystroke
    // plus a click make 2.
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    ready_ = true;
}

ForeignInput::~ForeignInput() = default;

void ForeignInput::pressKey(const std::string& keysymName, bool withShift) {
    Display* display = connection_->display;
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keysymName.c_str()));
    const KeyCode shift = XKeysymToKeycode(display, XStringToKeysym("Shift_L"));
    // Shift goes down before the key and comes up after it, so that it is held for both key
    // events.
    if (withShift) {
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (withShift) {
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    // Sends the buffered requests and waits until the server has handled them.
    XSync(display, False);
}

void ForeignInput::pressKeyCode(unsigned keyCode) {
    Display* display = connection_->display;
    XTestFakeKeyEvent(display, keyCode, True, CurrentTime);
    XTestFakeKeyEvent(display, keyCode, False, CurrentTime);
    XSync(display, False);
}

unsigned ForeignInput::keyCodeOf(const std::string& keysymName) {
    // Gives 0 when no key carries the symbol.
    return XKeysymToKeycode(connection_->display, XStringToKeysym(keysymName.c_str()));
}

void ForeignInput::clickButton(int button) {
    Display* display = connection_->display;
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    XSync(display, False);
}

bool ForeignInput::awaitCoreSyntheticInput(std::size_t count) {
    Connection& connection = *connection_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        // Xlib may already hold events it has read from the socket, and poll would not report
        // those, so the queue is emptied first.
        connection.readEvents();
        if (connection.coreSyntheticSeen >= count) {
            // A surplus is kept: with 3 seen and 2 asked for, 1 is left for the next call.
            connection.coreSyntheticSeen -= count;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{ConnectionNumber(connection.display), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            // A timeout discards the partial count, so the next call starts from zero.
            connection.coreSyntheticSeen = 0;
            return false;
        }
    }
}

}  // namespace zovovazi::testing
