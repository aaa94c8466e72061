#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/MainQueue.h"

namespace zovovazi {

// The screen saver and monitor power state of an X display, on a connection of its own. Main thread only.
// The screen saver's state is kept from its notifications; the monitor's power level, which the server does
// not announce, is asked for. An object either answers queries or watches: a query's round trip can read
// notifications into Xlib's queue, where the watched descriptor no longer shows them.
class XScreenSaver {
  public:
    // Opens the named display, or $DISPLAY when the name is empty. Without a display the screen never sleeps
    // and no change is reported.
    explicit XScreenSaver(const std::string& displayName = {});
    ~XScreenSaver();
    XScreenSaver(const XScreenSaver&) = delete;
    XScreenSaver& operator=(const XScreenSaver&) = delete;

    // True while the screen saver is on or DPMS has put the monitor into standby, suspend or off. The screen
    // saver's notifications that have arrived by now count; it does not wait for the server for them.
    bool displayAsleep();

    // Reports every start (true) and stop (false) of the screen saver after the call on the main thread,
    // until this object is destroyed. Waits for one round trip to the server. Called once.
    void watch(MainQueue& mainQueue, std::function<void(bool active)> onChange);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    TaskHandle readable_;
};

}  // namespace zovovazi
