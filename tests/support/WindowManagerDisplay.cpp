#include "tests/support/WindowManagerDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "tests/support/X11EventWait.h"

namespace zovovazi::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long the window manager may take to come up on a loaded machine.
constexpr std::chrono::seconds kStartTimeout{20};
// How long a map request may go unanswered before it is sent again.
constexpr std::chrono::milliseconds kMapRetry{200};

// The windows of the root window's client list; none while the window manager has not published it.
std::optional<std::vector<Window>> clientList(Display* display, Atom list) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 4096, False,
                                          XA_WINDOW, &type, &format, &count, &remaining, &data);
    std::optional<std::vector<Window>> windows;
    if (status == Success && type == XA_WINDOW && format == 32) {
        const auto* items = reinterpret_cast<const long*>(data);
        windows.emplace(items, items + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return windows;
}

bool holds(const std::optional<std::vector<Window>>& windows, Window window) {
    return windows && std::find(windows->begin(), windows->end(), window) != windows->end();
}

}  // namespace

WindowManagerDisplay::WindowManagerDisplay() {
    if (!server_.isRunning() || home_.path().empty()) {
        return;
    }
    Display* display = XOpenDisplay(server_.displayName().c_str());
    if (display == nullptr) {
        return;
    }
    const Window root = DefaultRootWindow(display);
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    XSelectInput(display, root, PropertyChangeMask);
    XSync(display, False);
    windowManager_ = std::make_unique<ChildProcess>(
        "/usr/bin/openbox", std::vector<std::string>{"--sm-disable"}, ChildProcess::Output::discard,
        std::vector<std::pair<std::string, std::string>>{{"DISPLAY", server_.displayName()},
                                                         {"HOME", home_.path()},
                                                         {"XDG_CACHE_HOME", home_.path()},
                                                         {"XDG_CONFIG_HOME", home_.path()}});

    // The window manager publishes its client list while it starts, and drops the map requests that arrive
    // before its event loop runs. It is ready once it has managed a probe window, mapped again until it is,
    // and let the probe go again.
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
    bool managed =
        handleEventsUntil(display, deadline, [&] { return clientList(display, list).has_value(); });
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    while (managed && !holds(clientList(display, list), probe)) {
        XMapWindow(display, probe);
        handleEventsUntil(display, std::min(deadline, Clock::now() + kMapRetry),
                          [&] { return holds(clientList(display, list), probe); });
        managed = Clock::now() < deadline;
    }
    XDestroyWindow(display, probe);
    ready_ = managed &&
             handleEventsUntil(display, deadline, [&] { return !holds(clientList(display, list), probe); });
    XCloseDisplay(display);
}

WindowManagerDisplay::~WindowManagerDisplay() = default;

}  // namespace zovovazi::testing
