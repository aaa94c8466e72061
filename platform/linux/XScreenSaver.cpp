#include "platform/linux/XScreenSaver.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <utility>

namespace zovovazi {

struct XScreenSaver::Connection {
    Display* display = nullptr;
    // Extensions are asked for before use: Xlib prints a complaint for every call to a missing one.
    bool hasScreenSaver = false;
    int screenSaverEventBase = 0;
    bool hasDpms = false;
    // The screen saver's state as its notifications tell.
    bool screenSaverOn = false;
    std::function<void(bool)> onChange;

    void handle(const XEvent& event) {
        if (event.type != screenSaverEventBase + ScreenSaverNotify) {
            return;
        }
        const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
        if (notify.state != ScreenSaverOn && notify.state != ScreenSaverOff) {
            return;
        }
        screenSaverOn = notify.state == ScreenSaverOn;
        if (onChange) {
            onChange(screenSaverOn);
        }
    }

    void readEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    // Takes in the notifications that have arrived, without waiting for the server.
    void takeInArrivedEvents() {
        while (XEventsQueued(display, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }
};

XScreenSaver::XScreenSaver(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) {
        return;
    }
    connection_ = std::make_unique<Connection>();
    connection_->display = display;
    int errorBase = 0;
    connection_->hasScreenSaver =
        XScreenSaverQueryExtension(display, &connection_->screenSaverEventBase, &errorBase);
    int dpmsEventBase = 0;
    int dpmsErrorBase = 0;
    connection_->hasDpms =
        DPMSQueryExtension(display, &dpmsEventBase, &dpmsErrorBase) && DPMSCapable(display);
    if (connection_->hasScreenSaver) {
        // Selected before the state is read, so that no change falls between the reading and the watching.
        const Window root = DefaultRootWindow(display);
        XScreenSaverSelectInput(display, root, ScreenSaverNotifyMask);
        XScreenSaverInfo info{};
        connection_->screenSaverOn =
            XScreenSaverQueryInfo(display, root, &info) && info.state == ScreenSaverOn;
    }
}

XScreenSaver::~XScreenSaver() {
    readable_.cancel();
    if (connection_) {
        XCloseDisplay(connection_->display);
    }
}

bool XScreenSaver::displayAsleep() {
    if (!connection_) {
        return false;
    }
    Display* display = connection_->display;
    connection_->takeInArrivedEvents();
    bool asleep = connection_->screenSaverOn;
    // The power level is not announced: it is asked for.
    if (!asleep && connection_->hasDpms) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        asleep = DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn;
    }
    return asleep;
}

void XScreenSaver::watch(MainQueue& mainQueue, std::function<void(bool active)> onChange) {
    if (!connection_ || !connection_->hasScreenSaver) {
        return;
    }
    readable_.cancel();
    Display* display = connection_->display;
    // What changed before the call is only noted.
    connection_->takeInArrivedEvents();
    connection_->onChange = std::move(onChange);
    // Once the server has answered, every later change is on its way; any that came meanwhile wait in
    // Xlib's queue.
    XSync(display, False);
    readable_ = mainQueue.watchReadable(ConnectionNumber(display),
                                        [connection = connection_.get()] { connection->readEvents(); });
    connection_->readEvents();
}

}  // namespace zovovazi
