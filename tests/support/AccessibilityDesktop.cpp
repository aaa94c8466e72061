#include "tests/support/AccessibilityDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>

#include "tests/support/X11EventWait.h"

namespace zovovazi::testing {

namespace {

// How long the launcher may take to start the bus on a loaded machine, and to stop it again.
constexpr std::chrono::seconds kStartTimeout{20};
constexpr int kStopTimeoutMilliseconds = 10000;
// How long a new window may take to appear in the tree, and how often the tree is asked meanwhile.
constexpr int kWindowRetryMilliseconds = 20;

bool hasBusAddress(Display* display, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False,
                                          AnyPropertyType, &type, &format, &count, &remaining, &data);
    if (data != nullptr) {
        XFree(data);
    }
    return status == Success && type != None && count > 0;
}

}  // namespace

AccessibilityDesktop::AccessibilityDesktop() {
    if (!display_.isReady() || session_.address().empty() || home_.path().empty()) {
        return;
    }
    // The launcher puts the bus's socket into the runtime folder, which must be the user's alone.
    const std::string runtime = home_.path() + "/runtime";
    if (::mkdir(runtime.c_str(), 0700) != 0) {
        return;
    }
    environment_ = {{"DISPLAY", display_.name()},
                    {"DBUS_SESSION_BUS_ADDRESS", session_.address()},
                    {"XDG_RUNTIME_DIR", runtime},
                    {"HOME", home_.path()},
                    {"XDG_CONFIG_HOME", home_.path() + "/config"},
                    {"XDG_CACHE_HOME", home_.path() + "/cache"}};

    Display* display = XOpenDisplay(display_.name().c_str());
    if (display == nullptr) {
        return;
    }
    const Atom busAddress = XInternAtom(display, "AT_SPI_BUS", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);
    launcher_.emplace("/usr/libexec/at-spi-bus-launcher",
                      std::vector<std::string>{"--launch-immediately", "--a11y=1"},
                      ChildProcess::Output::discard, environment_, SIGTERM);
    ready_ = handleEventsUntil(display, std::chrono::steady_clock::now() + kStartTimeout,
                               [&] { return hasBusAddress(display, busAddress); });
    XCloseDisplay(display);
}

AccessibilityDesktop::~AccessibilityDesktop() {
    stopAccessibilityBus();
}

void AccessibilityDesktop::enter() const {
    for (const auto& [name, value] : environment_) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Nothing but the display and the session bus may point elsewhere.
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("WAYLAND_DISPLAY");
}

bool AccessibilityDesktop::stopAccessibilityBus() {
    // Asked to end, the launcher stops the bus daemon it started; killed, it would leave the daemon behind.
    const bool stopped = !launcher_ || launcher_->terminate(kStopTimeoutMilliseconds);
    launcher_.reset();
    return stopped;
}

std::unique_ptr<ChildProcess> AccessibilityDesktop::showTestWindow(
    const std::vector<std::string>& scene) const {
    std::vector<std::pair<std::string, std::string>> environment = environment_;
    environment.emplace_back("QT_QPA_PLATFORM", "xcb");
    environment.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return std::make_unique<ChildProcess>(ZOVOVAZI_ACCESSIBLE_TEST_WINDOW, scene,
                                          ChildProcess::Output::discard, environment);
}

void AccessibilityDesktopTest::SetUp() {
    ASSERT_TRUE(desktop.isReady()) << "the accessibility bus did not start";
    desktop.enter();
    // A live application's answers get time to spare on a loaded machine, so that no read is cut short; the
    // tests of an application that stops answering open the tree with its own timeout.
    tree = AtspiAccessibilityTree::open(kPatientCallTimeout);
    ASSERT_NE(tree, nullptr);
}

bool AccessibilityDesktopTest::eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::poll(nullptr, 0, kWindowRetryMilliseconds);
    }
    return true;
}

std::shared_ptr<const AccessibilityElement> AccessibilityDesktopTest::show(
    const std::vector<std::string>& scene) {
    window = desktop.showTestWindow(scene);
    // The application registers, and the window manager activates its window, on their own time; nothing
    // announces to this process when the registry has both.
    std::shared_ptr<const AccessibilityElement> root;
    eventually([&] { return (root = tree->focusedWindow(window->pid())) != nullptr; });
    return root;
}

}  // namespace zovovazi::testing
