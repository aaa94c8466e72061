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
    std::function<void(bool)> onChange;

    void readEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != screenSaverEventBase + ScreenSaverNotify || !onChange) {
                continue;
            }
            const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
            if (notify.state == ScreenSaverOn) {
                onChange(true);
            } else if (notify.state == ScreenSaverOff) {
                onChange(false);
            }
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
    bool asleep = false;
    if (connection_->hasScreenSaver) {
        XScreenSaverInfo info{};
        asleep =
            XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) && info.state == ScreenSaverOn;
    }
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
    connection_->onChange = std::move(onChange);
    XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask);
    // Once the server has answered, it sends every later change; any that came meanwhile wait in Xlib's
    // queue.
    XSync(display, False);
    readable_ = mainQueue.watchReadable(ConnectionNumber(display),
                                        [connection = connection_.get()] { connection->readEvents(); });
    connection_->readEvents();
}

}  // namespace zovovazi
