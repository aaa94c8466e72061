#pragma once

#include <memory>

#include "overlay/MacLaserOverlayWindowController.h"
#include "overlay/qt/QtLaserOverlayWindowFactory.h"
#include "platform/JsonUserDefaults.h"
#include "platform/linux/X11CompositorPresence.h"
#include "platform/linux/X11PointerLocation.h"
#include "platform/qt/QtScreenList.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi::testing {

// What the overlay controller needs, for tests on a real X display: the real screens, pointer, compositing
// manager and Qt windows, with the overlay's frames, steps and delays on a virtual clock.
struct OverlayScreenServices {
    // A controller on these services and the settings as they are now.
    std::unique_ptr<MacLaserOverlayWindowController> makeController() {
        return std::make_unique<MacLaserOverlayWindowController>(
            OverlayEnvironment{clock, mainQueue, defaults, screens, compositor, factory, random, {}, {}});
    }

    FakeClock clock;
    ManualMainQueue mainQueue{clock};
    JsonUserDefaults defaults;
    X11PointerLocation pointer{mainQueue, clock};
    QtScreenList screens{pointer};
    X11CompositorPresence compositor{mainQueue};
    QtLaserOverlayWindowFactory factory;
    SeededRandomSource random{1};
};

}  // namespace zovovazi::testing
