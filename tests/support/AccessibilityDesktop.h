#pragma once

#include <cstdint>
#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AccessibilityTree.h"
#include "platform/linux/AtspiAccessibilityTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/WindowManagerDisplay.h"

namespace zovovazi::testing {

// A desktop of the test's own with accessibility on: an X server that openbox manages, a session bus, and
// at-spi2-core's bus launcher on them. The launcher starts the accessibility bus and publishes its address on
// the display (where libatspi and Qt look first) and on the session bus; that bus starts at-spi2-registryd
// when the first application registers. Everything stops with the object, or with the test process.
class AccessibilityDesktop {
  public:
    // Returns once the accessibility bus is published, or its start timed out.
    AccessibilityDesktop();
    ~AccessibilityDesktop();
    AccessibilityDesktop(const AccessibilityDesktop&) = delete;
    AccessibilityDesktop& operator=(const AccessibilityDesktop&) = delete;

    bool isReady() const { return ready_; }
    const std::string& displayName() const { return display_.name(); }

    // What a program of this desktop finds in its environment: the display, the session bus, and runtime and
    // home folders of the test's own.
    const std::vector<std::pair<std::string, std::string>>& environment() const { return environment_; }

    // Sets that environment in this process, as a program started in the session finds it.
    void enter() const;

    // Stops the accessibility bus, as when the user's session ends it; true once it is gone.
    bool stopAccessibilityBus();

    // Starts the test suite's accessible window program on this desktop, showing the scene its arguments name
    // (see AccessibleTestWindow.cpp).
    std::unique_ptr<ChildProcess> showTestWindow(const std::vector<std::string>& scene) const;

  private:
    WindowManagerDisplay display_;
    PrivateBus session_{PrivateBus::Role::session};
    TemporaryDirectory home_;
    std::vector<std::pair<std::string, std::string>> environment_;
    std::optional<ChildProcess> launcher_;
    bool ready_ = false;
};

// Tests on an accessibility desktop of their own, with its bus's element trees open in this process. The
// accessibility library connects once per process, so each case runs in a process of its own, as CTest runs
// them.
class AccessibilityDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // Starts a test window process showing the scene (the one before ends) and returns its window once the
    // registry knows the process and the window is active; none when that does not happen in time.
    std::shared_ptr<const AccessibilityElement> show(const std::vector<std::string>& scene);
    // Asks until the condition holds, at most kWindowTimeout: for what the desktop's other processes do on
    // their own time.
    bool eventually(const std::function<bool()>& condition);

    static constexpr std::chrono::seconds kWindowTimeout{30};
    // How long a read of an application that stopped answering may take: one call's timeout and what a
    // loaded machine adds to the calls before it, far below a timeout for every element (minutes) or the
    // bus's own 25 s.
    static constexpr auto kStalledApplicationBound = 40 * AtspiAccessibilityTree::kCallTimeout;

    static constexpr std::chrono::milliseconds kPatientCallTimeout{5000};

    AccessibilityDesktop desktop;
    std::unique_ptr<AtspiAccessibilityTree> tree;
    std::unique_ptr<ChildProcess> window;
};

}  // namespace zovovazi::testing
