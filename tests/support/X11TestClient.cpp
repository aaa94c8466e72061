/*
 * Acts as a second X client that creates windows and writes the properties a window manager or an
 * application would publish. The public setters go through setBytes for text and setItems for
 * 32-bit values, with setWindows on top for window lists on the root. Changes to windows and
 * properties end in XSync, so the server has applied them when the method returns and other
 * connections can read them. A request is only sent; its effect is awaited with waitUntil.
 */
#include "tests/support/X11TestClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>

#include "tests/support/X11EventWait.h"

namespace zovovazi::testing {

// display is null when the connection fails; the methods that talk to the server need it non-null.
X11TestClient::X11TestClient(const std::string& displayName) : display(XOpenDisplay(displayName.c_str())) {}

X11TestClient::~X11TestClient() {
    if (display != nullptr) {
        XCloseDisplay(display);
    }
}

unsigned long X11TestClient::atom(const char* name) const {
    // False creates the atom when the server does not know the name yet, so the result can be used
    // for a new property.
    return XInternAtom(display, name, False);
}

unsigned long X11TestClient::root() const {
    return DefaultRootWindow(display);
}

unsigned long X11TestClient::create(const X11TestWindow& wanted) const {
    // The window is created but not mapped, and fractions of the frame's values are cut off.
    const Window window = XCreateSimpleWindow(
        display, root(), static_cast<int>(wanted.frame.x), static_cast<int>(wanted.frame.y),
        static_cast<unsigned>(wanted.frame.width), static_cast<unsigned>(wanted.frame.height), 0, 0, 0);
    if (wanted.netWmName) {
        setBytes(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), *wanted.netWmName);
    }
    if (wanted.wmName) {
        setBytes(window, XA_WM_NAME, XA_STRING, *wanted.wmName);
    }
    if (wanted.wmClass) {
        setBytes(window, XA_WM_CLASS, XA_STRING, *wanted.wmClass);
    }
    if (wanted.pid) {
        setItems(window, atom("_NET_WM_PID"), XA_CARDINAL, {static_cast<unsigned long>(*wanted.pid)});
    }
    // Written directly as the window's initial state, which a window manager reads when the window
    // is mapped. Once it is mapped, a change of state goes through request.
    if (wanted.fullScreen) {
        setItems(window, atom("_NET_WM_STATE"), XA_ATOM, {atom("_NET_WM_STATE_FULLSCREEN")});
    }
    // One round trip after all the properties, so no other client finds the window half described
    // once its identifier is returned.
    XSync(display, False);
    return window;
}

void X11TestClient::setTitle(unsigned long window, const std::string& title) const {
    setBytes(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
    XSync(display, False);
}

void X11TestClient::setActive(unsigned long window) const {
    setWindows("_NET_ACTIVE_WINDOW", {window});
}

void X11TestClient::setClients(const std::vector<unsigned long>& mappingOrder,
                               const std::vector<unsigned long>& stackingOrder) const {
    setWindows("_NET_CLIENT_LIST", mappingOrder);
    setWindows("_NET_CLIENT_LIST_STACKING", stackingOrder);
}

void X11TestClient::setCurrentDesktop(long desktop) const {
    setItems(root(), atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL, {static_cast<unsigned long>(desktop)});
    XSync(display, False);
}

void X11TestClient::destroy(unsigned long window) const {
    XDestroyWindow(display, window);
    XSync(display, False);
}

void X11TestClient::swapKeys(const std::string& firstKeysymName, const std::string& secondKeysymName) const {
    KeySym first = XStringToKeysym(firstKeysymName.c_str());
    KeySym second = XStringToKeysym(secondKeysymName.c_str());
    // Both keys are looked up before either mapping changes, since the lookup goes by the symbols
    // that are about to move.
    const KeyCode firstKey = XKeysymToKeycode(display, first);
    const KeyCode secondKey = XKeysymToKeycode(display, second);
    // One symbol per key replaces the key's whole list, so a separate shifted symbol is dropped as
    // well.
    XChangeKeyboardMapping(display, firstKey, 1, &second, 1);
    XChangeKeyboardMapping(display, secondKey, 1, &first, 1);
    XSync(display, False);
}

void X11TestClient::request(unsigned long window, const char* type, std::vector<long> data) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    // data.l has room for five items, so data must not hold more; items left out stay zero from
    // the initialisation above.
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    // A window manager selects SubstructureRedirect on the root window, so this mask delivers the
    // message to it.
    XSendEvent(display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

bool X11TestClient::waitUntil(const std::function<bool()>& condition) const {
    return handleEventsUntil(display, std::chrono::steady_clock::now() + std::chrono::seconds(20), condition);
}

// The length comes from size(), so zero bytes inside the text are kept, as WM_CLASS needs between
// its two names.
void X11TestClient::setBytes(unsigned long window, unsigned long property, unsigned long type,
                             const std::string& bytes) const {
    XChangeProperty(display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

void X11TestClient::setItems(unsigned long window, unsigned long property, unsigned long type,
                             const std::vector<unsigned long>& items) const {
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the items can
    // be passed without conversion.
    XChangeProperty(display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

void X11TestClient::setWindows(const char* property, const std::vector<unsigned long>& windows) const {
    setItems(root(), atom(property), XA_WINDOW, windows);
    XSync(display, False);
}

}  // namespace zovovazi::testing
