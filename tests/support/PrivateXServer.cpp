/*
 * Starts Xvfb as a child process, reads its display number from a pipe and keeps one connection
 * for switching the screen saver.
 */
#include "tests/support/PrivateXServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace zovovazi::testing {

namespace {

constexpr int kStartTimeoutMilliseconds = 20000;

}  // namespace

PrivateXServer::PrivateXServer()
    : process_("/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"},
               ChildProcess::Output::pipe) {
    // Xvfb picks a free display number and writes it once it is listening.
    if (const auto number = process_.readLine(kStartTimeoutMilliseconds)) {
        // A line of "3" gives ":3". The name stays set even when the connection fails, so
        // readiness depends on control_ alone.
        name_ = ":" + *number;
        control_ = XOpenDisplay(name_.c_str());
    }
}

PrivateXServer::~PrivateXServer() {
    if (control_ != nullptr) {
        XCloseDisplay(control_);
    }
}

void PrivateXServer::setScreenSaver(bool active) {
    if (control_ == nullptr) {
        return;
    }
    XForceScreenSaver(control_, active ? ScreenSaverActive : ScreenSaverReset);
    // Xlib buffers the request; XSync flushes it and waits until the server has processed it.
    XSync(control_, False);
}

}  // namespace zovovazi::testing
