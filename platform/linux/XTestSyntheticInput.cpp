#include "platform/linux/XTestSyntheticInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/linux/X11EventConnection.h"
#include "platform/linux/XInputDevices.h"

namespace zovovazi {

struct XTestSyntheticInput::Connection {
    explicit Connection(Display* display) : display(display) {}
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display;
};

namespace {

std::optional<KeySym> keysymForKeyCode(VirtualKeyCode keyCode) {
    switch (keyCode) {
        case kKeyCodeRightArrow:
            return XK_Right;
        case kKeyCodeLeftArrow:
            return XK_Left;
        case kKeyCodePageDown:
            return XK_Next;
        case kKeyCodePageUp:
            return XK_Prior;
        case kKeyCodeSpace:
            return XK_space;
        case kKeyCodeB:
            return XK_b;
        case kKeyCodeEquals:
            return XK_equal;
        case kKeyCodeMinus:
            return XK_minus;
        default:
            return std::nullopt;
    }
}

struct ModifierKey {
    EventFlags flags;
    KeySym keysym;
};

// Pressed in this order and released in the reverse one. Command shortcuts are Control shortcuts here, so
// both flags press the one Control key.
constexpr std::array<ModifierKey, 3> kModifierKeys{{
    {kEventFlagShift, XK_Shift_L},
    {kEventFlagControl | kEventFlagCommand, XK_Control_L},
    {kEventFlagOption, XK_Alt_L},
}};

constexpr unsigned int kWheelUpButton = 4;
constexpr unsigned int kWheelDownButton = 5;

// XTest posts through the XTest devices of the client pointer's master pair. Pinning it to the core pair
// keeps this program's input on the devices that the global monitors know as its own, whatever pointer
// another client (a window manager, say) would choose for it. Without XInput 2 there is only the core pair.
void pinClientPointerToCorePair(Display* display) {
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        return;
    }
    int count = 0;
    XIDeviceInfo* masters = XIQueryDevice(display, XIAllMasterDevices, &count);
    if (masters == nullptr) {
        return;
    }
    if (const XIDeviceInfo* pointer = findCorePointer(masters, count)) {
        XISetClientPointer(display, None, pointer->deviceid);
    }
    XIFreeDeviceInfo(masters);
}

// Sends the requests without waiting for the server, then lets the server have the processor: woken by the
// requests, it is most often queued on this thread's processor, and whatever this thread does next would
// hold the input back until the thread sleeps.
void deliver(Display* display) {
    XFlush(display);
    sched_yield();
}

// Pointer coordinates travel as 16-bit values; the server moves a point outside the screens onto their edge.
int pointerCoordinate(double value) {
    return static_cast<int>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace

XTestSyntheticInput::XTestSyntheticInput(std::string displayName) : displayName_(std::move(displayName)) {}

XTestSyntheticInput::~XTestSyntheticInput() = default;

XTestSyntheticInput::Connection* XTestSyntheticInput::open() {
    if (!openAttempted_) {
        openAttempted_ = true;
        Display* display = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
        if (display != nullptr) {
            int eventBase = 0;
            int errorBase = 0;
            int major = 0;
            int minor = 0;
            if (XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
                pinClientPointerToCorePair(display);
                connection_ = std::make_unique<Connection>(display);
            } else {
                XCloseDisplay(display);
            }
        }
    }
    return connection_.get();
}

XTestSyntheticInput::Connection* XTestSyntheticInput::connection() {
    Connection* const opened = open();
    if (opened == nullptr) {
        return nullptr;
    }
    // The only events of this connection tell of keyboard mapping changes. Taking in what the server has sent
    // until now, without waiting for it, keeps the key lookup current and the queue empty.
    Display* display = opened->display;
    if (!hasIncomingEvents(display)) {
        return opened;
    }
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
    return opened;
}

bool XTestSyntheticInput::isAccessibilityTrusted() {
    return open() != nullptr;
}

bool XTestSyntheticInput::postKeyPress(VirtualKeyCode keyCode, EventFlags flags) {
    Connection* const open = connection();
    const std::optional<KeySym> keysym = keysymForKeyCode(keyCode);
    if (open == nullptr || !keysym) {
        return false;
    }
    Display* display = open->display;
    const KeyCode key = XKeysymToKeycode(display, *keysym);
    if (key == 0) {
        return false;
    }
    std::array<KeyCode, kModifierKeys.size()> modifiers{};
    std::size_t modifierCount = 0;
    for (const ModifierKey& modifier : kModifierKeys) {
        if ((flags & modifier.flags) == 0) {
            continue;
        }
        const KeyCode modifierKey = XKeysymToKeycode(display, modifier.keysym);
        if (modifierKey == 0) {
            return false;
        }
        modifiers[modifierCount++] = modifierKey;
    }

    for (std::size_t i = 0; i < modifierCount; ++i) {
        XTestFakeKeyEvent(display, modifiers[i], True, CurrentTime);
    }
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (std::size_t i = modifierCount; i > 0; --i) {
        XTestFakeKeyEvent(display, modifiers[i - 1], False, CurrentTime);
    }
    deliver(display);
    return true;
}

bool XTestSyntheticInput::postPixelScroll(std::int32_t wheelPixels) {
    Connection* const open = connection();
    if (open == nullptr) {
        return false;
    }
    const std::int32_t clicks = wheel_.add(wheelPixels);
    if (clicks == 0) {
        return true;
    }
    const unsigned int button = clicks > 0 ? kWheelUpButton : kWheelDownButton;
    for (std::int32_t i = 0; i < std::abs(clicks); ++i) {
        XTestFakeButtonEvent(open->display, button, True, CurrentTime);
        XTestFakeButtonEvent(open->display, button, False, CurrentTime);
    }
    deliver(open->display);
    return true;
}

bool XTestSyntheticInput::warpPointer(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    Connection* const open = connection();
    if (open == nullptr) {
        return false;
    }
    XTestFakeMotionEvent(open->display, DefaultScreen(open->display), pointerCoordinate(x),
                         pointerCoordinate(y), CurrentTime);
    deliver(open->display);
    return true;
}

}  // namespace zovovazi
