#include "platform/linux/X11Workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/ReceiverHarness.h"
#include "tests/support/TrustedPhone.h"
#include "tests/support/WindowManagerDisplay.h"
#include "tests/support/X11EventWait.h"

// Xlib last: its macros (None, Bool, KeyPress, ...) would rename the identifiers of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zovovazi::testing {
namespace {

using namespace std::string_literals;

// A presentation of another process on a display that openbox manages: one window whose title carries the
// slide counter.
class PresentationWindow {
  public:
    explicit PresentationWindow(const std::string& displayName)
        : display_(XOpenDisplay(displayName.c_str())) {}
    ~PresentationWindow() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    PresentationWindow(const PresentationWindow&) = delete;
    PresentationWindow& operator=(const PresentationWindow&) = delete;

    bool isConnected() const { return display_ != nullptr; }

    // Maps the window of the process and asks the window manager to activate it.
    void show(std::int32_t pid, const std::string& title) {
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 40, 40, 640, 480, 0, 0, 0);
        setTitle(title);
        const unsigned long process = static_cast<unsigned long>(pid);
        XChangeProperty(display_, window_, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&process), 1);
        const std::string wmClass = "deck\0Deck\0"s;
        XChangeProperty(display_, window_, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wmClass.data()),
                        static_cast<int>(wmClass.size()));
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(display_, window_, &hints);
        XSelectInput(display_, root, PropertyChangeMask);
        XMapWindow(display_, window_);

        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys at once
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
    }

    void setTitle(const std::string& title) {
        XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XSync(display_, False);
    }

    bool waitUntil(const std::function<bool()>& condition) {
        return handleEventsUntil(display_, std::chrono::steady_clock::now() + std::chrono::seconds(20),
                                 condition);
    }

  private:
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    Display* display_;
    Window window_ = 0;
};

TEST(PresentationPollerX11Test, TrustedPhoneFollowsTheSlideInTheWindowTitle) {
    WindowManagerDisplay display;
    ASSERT_TRUE(display.isReady()) << "the window manager did not start";
    X11Workspace workspace(MacBluetoothReceiver::ownBundleIdentifier(BundleInfo::current()),
                           DesktopApplications({}, "C"), display.name());
    ASSERT_TRUE(workspace.isConnected());
    PresentationWindow presentation(display.name());
    ASSERT_TRUE(presentation.isConnected());

    // The presentation belongs to another process that runs: the one that started the test.
    const std::int32_t presenter = ::getppid();
    presentation.show(presenter, "Deck - Slide 3 of 12");
    ASSERT_TRUE(presentation.waitUntil([&] {
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        return front && front->processIdentifier == presenter;
    }));

    ReceiverHarness h;
    h.workspaceService = &workspace;
    TrustedPhone phone(h.start());
    ASSERT_TRUE(phone.isOpen());

    // SYNC is answered with the handshake and the lines of the poll it forces, which reads the window.
    phone.send("SYNC");
    EXPECT_TRUE(h.queue.runUntil([&] { return phone.heard("STATE:3:12:Deck:127.0.0.1:1"); }))
        << ::testing::PrintToString(phone.lines());

    // That poll judged the window a slide presentation, so the timer's next one reads it again.
    phone.forget();
    presentation.setTitle("Deck - Slide 4 of 12");
    h.queue.advance(0.6);
    EXPECT_TRUE(h.queue.runUntil([&] { return phone.heard("STATE:4:12:Deck:127.0.0.1:1"); }))
        << ::testing::PrintToString(phone.lines());
    EXPECT_TRUE(phone.heard("NOTES:4:"));
}

}  // namespace
}  // namespace zovovazi::testing
