#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

struct _XDisplay;  // Xlib's Display.

namespace zovovazi::testing {

// An Xvfb server of the test's own, for tests that change display-wide state (such as the screen saver) that
// would disturb other tests on a shared display. Stopped on destruction.
class PrivateXServer {
  public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // True once the server accepts connections.
    bool isReady() const { return control_ != nullptr; }
    // The display name to open, such as ":3".
    const std::string& name() const { return name_; }

    // Turns the screen saver on or off, as a user's idle time or input would; returns once the server has
    // done it.
    void setScreenSaver(bool active);

  private:
    ChildProcess process_;
    std::string name_;
    ::_XDisplay* control_ = nullptr;
};

}  // namespace zovovazi::testing
