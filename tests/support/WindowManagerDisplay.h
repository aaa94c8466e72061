#pragma once

#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/XvfbServer.h"

namespace zovovazi::testing {

// An X server of the test's own whose screen the openbox window manager manages, for tests that need what
// a window manager keeps: the active window, the client lists, frames and full-screen states. The window
// manager keeps its settings and cache in a folder of its own.
class WindowManagerDisplay {
  public:
    // Returns once the window manager manages new windows, or its start timed out.
    WindowManagerDisplay();
    ~WindowManagerDisplay();
    WindowManagerDisplay(const WindowManagerDisplay&) = delete;
    WindowManagerDisplay& operator=(const WindowManagerDisplay&) = delete;

    bool isReady() const { return ready_; }
    const std::string& name() const { return server_.displayName(); }

  private:
    XvfbServer server_;
    TemporaryDirectory home_;
    std::unique_ptr<ChildProcess> windowManager_;
    bool ready_ = false;
};

}  // namespace zovovazi::testing
