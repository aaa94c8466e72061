#pragma once

#include <string>

#include "tests/support/XvfbServer.h"

struct _XDisplay;  // Xlib's Display.

namespace zovovazi::testing {

// An X server of the test's own whose screen saver the test turns on and off, as a user's idle time or input
// would, without disturbing other tests.
class ScreenSaverDisplay {
  public:
    ScreenSaverDisplay();
    ~ScreenSaverDisplay();
    ScreenSaverDisplay(const ScreenSaverDisplay&) = delete;
    ScreenSaverDisplay& operator=(const ScreenSaverDisplay&) = delete;

    bool isReady() const { return control_ != nullptr; }
    const std::string& name() const { return server_.displayName(); }

    // Returns once the server has done it.
    void setScreenSaver(bool active);

  private:
    XvfbServer server_;
    ::_XDisplay* control_ = nullptr;
};

}  // namespace zovovazi::testing
