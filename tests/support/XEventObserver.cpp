/*
 * Records the keys and buttons that reach an X server, through a focused window covering the
 * screen. The constructor maps the window and takes the focus before it sets ready_; the other
 * methods need the connection it opened. takeEvents turns events into texts such as "down a
 * +Shift", which keyPressEvents and buttonClickEvents build for comparison. It shares one event
 * queue with awaitPointerAt, so what either of them reads is gone for the other.
 */
#include "tests/support/XEventObserver.h"

// Before the X11 headers, whose macros would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include "tests/support/XvfbServer.h"

namespace zovovazi::testing {

// Owns the display connection. Closing it also destroys the window, so the window needs no release
// of its own.
struct XEventObserver::Connection {
    explicit Connection(Display* display) : display(display) {}
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The next event, waiting for the server for at most a few seconds; false when none came.
    bool nextEvent(XEvent& event) {
        // XPending also flushes requests and reads the socket, so poll sleeps only when Xlib's own
        // queue is empty.
        while (XPending(display) == 0) {
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            // The limit of ten seconds holds for each wait. A timeout and a failed poll both count
            // as no event.
            if (poll(&readable, 1, 10'000) <= 0) {
                return false;
            }
        }
        XNextEvent(display, &event);
        return true;
    }

    // The key's symbol as the server maps it now, never from a cached mapping.
    std::string describeKey(const XKeyEvent& key) {
        int symbolsPerKey = 0;
        KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(key.keycode), 1, &symbolsPerKey);
        // The first symbol is the unshifted one, so Shift with the A key reads "a +Shift" and not
        // "A". The name is Xlib's static text and outlives the XFree below.
        const char* name = symbols != nullptr && symbolsPerKey > 0 ? XKeysymToString(symbols[0]) : nullptr;
        XFree(symbols);
        std::string text =
            std::string(key.type == KeyPress ? "down " : "up ") + (name != nullptr ? name : "?");
        // The state is the one just before the event: pressing the left Shift key gives "down
        // Shift_L", releasing it "up Shift_L +Shift". The suffixes keep the order Shift, Control,
        // Alt.
        if ((key.state & ShiftMask) != 0) {
            text += " +Shift";
        }
        if ((key.state & ControlMask) != 0) {
            text += " +Control";
        }
        if ((key.state & Mod1Mask) != 0) {
            text += " +Alt";
        }
        return text;
    }

    Display* display;
    Window window = 0;
};

XEventObserver::XEventObserver(const std::string& displayName) {
    if (displayName.empty()) {
        return;
    }
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        return;
    }
    connection_ = std::make_unique<Connection>(display);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from framing, moving or resizing the window.
    attributes.override_redirect = True;
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
        StructureNotifyMask;
    // Covers the whole screen so that clicks and pointer moves land in it wherever they happen.
    connection_->window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, XvfbServer::kScreenWidth,
                                        XvfbServer::kScreenHeight, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(display, connection_->window);
    XEvent event;
    // The server refuses the focus to a window that is not viewable, so the focus waits for
    // MapNotify. Without that event ready_ is not set here.
    while (connection_->nextEvent(event)) {
        if (event.type == MapNotify) {
            XSetInputFocus(display, connection_->window, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            ready_ = true;
            return;
        }
    }
}

XEventObserver::~XEventObserver() = default;

// Waits for the expected number of events, then posts F12 as a marker and reads on until it comes
// back. Events queued ahead of the marker are still collected, so a surplus shows: with 2 expected
// and a third already on its way, the result has 3.
XEvents XEventObserver::takeEvents(std::size_t expected) {
    Display* display = connection_->display;
    const KeyCode marker = XKeysymToKeycode(display, XK_F12);
    XEvents events;
    bool markerPosted = false;
    XEvent event;
    while (true) {
        // With nothing expected the marker goes out at once, which checks that no event was
        // waiting.
        if (!markerPosted && events.size() >= expected) {
            XTestFakeKeyEvent(display, marker, True, CurrentTime);
            XTestFakeKeyEvent(display, marker, False, CurrentTime);
            XSync(display, False);
            markerPosted = true;
        }
        if (!connection_->nextEvent(event)) {
            break;
        }
        switch (event.type) {
            case KeyPress:
            case KeyRelease:
                // Compared by key code, so the F12 key itself does not show up in the result.
                if (event.xkey.keycode == marker) {
                    // Returning only at the release leaves no half of the marker in the queue for
                    // the next call.
                    if (event.type == KeyRelease) {
                        return events;
                    }
                    break;
                }
                events.push_back(connection_->describeKey(event.xkey));
                break;
            case ButtonPress:
            case ButtonRelease:
                events.push_back(std::string(event.type == ButtonPress ? "down" : "up") + " button " +
                                 std::to_string(event.xbutton.button));
                break;
            default:
                break;
        }
    }
    // Records a non-fatal failure, so the test goes on with the events that did come.
    ADD_FAILURE() << (markerPosted ? "the marker key never arrived" : "the expected events never arrived");
    return events;
}

std::pair<int, int> XEventObserver::pointerPosition() {
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    // Asks the server for the position now, without regard to motion events still in the queue.
    XQueryPointer(connection_->display, DefaultRootWindow(connection_->display), &root, &child, &rootX,
                  &rootY, &windowX, &windowY, &mask);
    return {rootX, rootY};
}

bool XEventObserver::awaitPointerAt(std::pair<int, int> position) {
    XEvent event;
    // Events serve only as a signal to ask again and are dropped, keys and buttons included, so
    // take those first.
    while (pointerPosition() != position) {
        // The window sees every move of the pointer over the screen.
        if (!connection_->nextEvent(event)) {
            return false;
        }
    }
    return true;
}

void XEventObserver::swapKeys(unsigned long firstKeysym, unsigned long secondKeysym) {
    Display* display = connection_->display;
    // Both lookups come before the changes, which move the symbols they search for.
    const KeyCode firstKey = XKeysymToKeycode(display, firstKeysym);
    const KeyCode secondKey = XKeysymToKeycode(display, secondKeysym);
    // NoSymbol in second place clears the key's separate shifted symbol.
    KeySym firstSymbols[] = {secondKeysym, NoSymbol};
    KeySym secondSymbols[] = {firstKeysym, NoSymbol};
    XChangeKeyboardMapping(display, firstKey, 2, firstSymbols, 1);
    XChangeKeyboardMapping(display, secondKey, 2, secondSymbols, 1);
    XSync(display, False);
}

// Matches describeKey for a key pressed without modifiers: "a" gives "down a", "up a".
XEvents keyPressEvents(const std::string& keysymName) {
    return {"down " + keysymName, "up " + keysymName};
}

// Two clicks of button 1 give four texts, down and up in turn; a count of zero gives none.
XEvents buttonClickEvents(int button, int count) {
    XEvents events;
    for (int i = 0; i < count; ++i) {
        events.push_back("down button " + std::to_string(button));
        events.push_back("up button " + std::to_string(button));
    }
    return events;
}

}  // namespace zovovazi::testing
