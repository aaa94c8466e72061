#include "platform/linux/XTestSyntheticInput.h"

// Before the X11 headers, whose macros would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/XvfbServer.h"

namespace zovovazi {
namespace {

using testing::XvfbServer;

// A client of the private server that sees what reaches the user: a window over the whole screen that has
// the keyboard focus and records key and wheel button events as text ("down space +Shift", "up button 5").
class EventObserver {
  public:
    explicit EventObserver(const std::string& displayName) {
        if (displayName.empty()) {
            return;
        }
        display_ = XOpenDisplay(displayName.c_str());
        if (display_ == nullptr) {
            return;
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask =
            KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, XvfbServer::kScreenWidth,
                                XvfbServer::kScreenHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &attributes);
        XMapWindow(display_, window_);
        XEvent event;
        while (nextEvent(event)) {
            if (event.type == MapNotify) {
                XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
                XSync(display_, False);
                ready_ = true;
                return;
            }
        }
    }
    ~EventObserver() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    EventObserver(const EventObserver&) = delete;
    EventObserver& operator=(const EventObserver&) = delete;

    bool isReady() const { return ready_; }

    // Everything that arrived since the last call. Called after the input under test has returned, it posts
    // a marker key of its own and collects up to the marker: whatever was posted before it has arrived then.
    std::vector<std::string> takeEvents() {
        const KeyCode marker = XKeysymToKeycode(display_, XK_F12);
        XTestFakeKeyEvent(display_, marker, True, CurrentTime);
        XTestFakeKeyEvent(display_, marker, False, CurrentTime);
        XSync(display_, False);
        std::vector<std::string> events;
        XEvent event;
        while (nextEvent(event)) {
            switch (event.type) {
                case KeyPress:
                case KeyRelease:
                    if (event.xkey.keycode == marker) {
                        if (event.type == KeyRelease) {
                            return events;
                        }
                        break;
                    }
                    events.push_back(describeKey(event.xkey));
                    break;
                case ButtonPress:
                case ButtonRelease:
                    events.push_back(std::string(event.type == ButtonPress ? "down" : "up") + " button " +
                                     std::to_string(event.xbutton.button));
                    break;
                default:
                    break;
            }
        }
        ADD_FAILURE() << "the marker key never arrived";
        return events;
    }

    std::pair<int, int> pointerPosition() {
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &windowX,
                      &windowY, &mask);
        return {rootX, rootY};
    }

    // Exchanges the keys that carry two symbols, as a change of keyboard layout would.
    void swapKeys(KeySym first, KeySym second) {
        const KeyCode firstKey = XKeysymToKeycode(display_, first);
        const KeyCode secondKey = XKeysymToKeycode(display_, second);
        KeySym firstSymbols[] = {second, NoSymbol};
        KeySym secondSymbols[] = {first, NoSymbol};
        XChangeKeyboardMapping(display_, firstKey, 2, firstSymbols, 1);
        XChangeKeyboardMapping(display_, secondKey, 2, secondSymbols, 1);
        XSync(display_, False);
    }

  private:
    // The next event, waiting for the server for at most a few seconds; false when none came.
    bool nextEvent(XEvent& event) {
        while (XPending(display_) == 0) {
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&readable, 1, 10'000) <= 0) {
                return false;
            }
        }
        XNextEvent(display_, &event);
        return true;
    }

    // The key's symbol as the server maps it now, never from a cached mapping.
    std::string describeKey(const XKeyEvent& key) {
        int symbolsPerKey = 0;
        KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(key.keycode), 1, &symbolsPerKey);
        const char* name = symbols != nullptr && symbolsPerKey > 0 ? XKeysymToString(symbols[0]) : nullptr;
        XFree(symbols);
        std::string text =
            std::string(key.type == KeyPress ? "down " : "up ") + (name != nullptr ? name : "?");
        if ((key.state & ShiftMask) != 0) {
            text += " +Shift";
        }
        if ((key.state & ControlMask) != 0) {
            text += " +Control";
        }
        if ((key.state & Mod1Mask) != 0) {
            text += " +Alt";
        }
        return text;
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    bool ready_ = false;
};

using Events = std::vector<std::string>;

Events press(const std::string& key) {
    return {"down " + key, "up " + key};
}

Events clicks(int button, int count) {
    Events events;
    for (int i = 0; i < count; ++i) {
        events.push_back("down button " + std::to_string(button));
        events.push_back("up button " + std::to_string(button));
    }
    return events;
}

// Every answer of an input that cannot post.
void expectEverythingRefused(SyntheticInput& input) {
    EXPECT_FALSE(input.isAccessibilityTrusted());
    EXPECT_FALSE(input.postKeyPress(kKeyCodeRightArrow, 0));
    EXPECT_FALSE(input.postKeyPress(kKeyCodeEquals, kEventFlagCommand));
    EXPECT_FALSE(input.postPixelScroll(240));
    EXPECT_FALSE(input.postPixelScroll(-1));
    EXPECT_FALSE(input.warpPointer(10, 10));
}

class XTestSyntheticInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE(observer_.isReady());
    }

    XvfbServer server_;
    EventObserver observer_{server_.displayName()};
    XTestSyntheticInput input_{server_.displayName()};
};

TEST_F(XTestSyntheticInputTest, DisplayWithXTestIsTrusted) {
    EXPECT_TRUE(input_.isAccessibilityTrusted());
}

TEST_F(XTestSyntheticInputTest, KeyPressesArriveWithTheirModifiersAroundThem) {
    struct Case {
        VirtualKeyCode keyCode;
        EventFlags flags;
        Events events;
    };
    const std::vector<Case> cases = {
        {kKeyCodeRightArrow, 0, press("Right")},
        {kKeyCodeLeftArrow, 0, press("Left")},
        {kKeyCodePageDown, 0, press("Next")},
        {kKeyCodePageUp, 0, press("Prior")},
        {kKeyCodeSpace, 0, press("space")},
        {kKeyCodeB, 0, press("b")},
        {kKeyCodeSpace,
         kEventFlagShift,
         {"down Shift_L", "down space +Shift", "up space +Shift", "up Shift_L +Shift"}},
        {kKeyCodeEquals,
         kEventFlagCommand,
         {"down Control_L", "down equal +Control", "up equal +Control", "up Control_L +Control"}},
        {kKeyCodeMinus,
         kEventFlagCommand,
         {"down Control_L", "down minus +Control", "up minus +Control", "up Control_L +Control"}},
        {kKeyCodeEquals,
         kEventFlagControl | kEventFlagCommand,
         {"down Control_L", "down equal +Control", "up equal +Control", "up Control_L +Control"}},
        {kKeyCodeLeftArrow,
         kEventFlagOption | kEventFlagShift,
         {"down Shift_L", "down Alt_L +Shift", "down Left +Shift +Alt", "up Left +Shift +Alt",
          "up Alt_L +Shift +Alt", "up Shift_L +Shift"}},
        // Bits that are no modifier key (here numeric pad and function key) press nothing.
        {kKeyCodeRightArrow, 0x200000 | 0x800000, press("Right")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.keyCode << " flags 0x" << std::hex << c.flags);
        EXPECT_TRUE(input_.postKeyPress(c.keyCode, c.flags));
        EXPECT_EQ(observer_.takeEvents(), c.events);
    }
}

TEST_F(XTestSyntheticInputTest, UnknownKeyCodesPostNothing) {
    for (const VirtualKeyCode keyCode : {VirtualKeyCode{0}, VirtualKeyCode{125}, VirtualKeyCode{0xFFFF}}) {
        SCOPED_TRACE(::testing::Message() << "key " << keyCode);
        EXPECT_FALSE(input_.postKeyPress(keyCode, kEventFlagShift | kEventFlagCommand));
        EXPECT_EQ(observer_.takeEvents(), Events{});
    }
}

TEST_F(XTestSyntheticInputTest, KeysFollowAChangedKeyboardMapping) {
    EXPECT_TRUE(input_.postKeyPress(kKeyCodeB, 0));
    EXPECT_EQ(observer_.takeEvents(), press("b"));
    observer_.swapKeys(XK_b, XK_n);
    EXPECT_TRUE(input_.postKeyPress(kKeyCodeB, 0));
    EXPECT_EQ(observer_.takeEvents(), press("b"));
}

TEST_F(XTestSyntheticInputTest, PixelScrollsClickTheWheelButtons) {
    struct Step {
        std::int32_t wheelPixels;
        Events events;
    };
    const std::vector<Step> steps = {
        {240, clicks(4, 2)},
        {-300, clicks(5, 2)},
        {-60, clicks(5, 1)},  // With the 60 pixels carried from the scroll before.
        {50, {}},
        {0, {}},
        {70, clicks(4, 1)},
        {std::numeric_limits<std::int32_t>::min(), clicks(5, WheelClickAccumulator::kMaxClicksPerScroll)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.wheelPixels << " px");
        EXPECT_TRUE(input_.postPixelScroll(step.wheelPixels));
        EXPECT_EQ(observer_.takeEvents(), step.events);
    }
}

TEST_F(XTestSyntheticInputTest, PointerWarpsToTheNearestPointOnTheScreen) {
    constexpr int kRight = XvfbServer::kScreenWidth - 1;
    constexpr int kBottom = XvfbServer::kScreenHeight - 1;
    struct Case {
        double x;
        double y;
        std::pair<int, int> position;
    };
    const std::vector<Case> cases = {
        {100.4, 200.6, {100, 201}}, {0, 0, {0, 0}},         {-50, 1e12, {0, kBottom}},
        {40000, 5, {kRight, 5}},  // Beyond the 16 bits of a coordinate: still the right edge.
        {-1e300, -40000, {0, 0}},   {640, 400, {640, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_TRUE(input_.warpPointer(c.x, c.y));
        observer_.takeEvents();
        EXPECT_EQ(observer_.pointerPosition(), c.position);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& [x, y] : {std::pair{nan, 10.0}, std::pair{10.0, infinity}, std::pair{-infinity, nan}}) {
        EXPECT_FALSE(input_.warpPointer(x, y));
        observer_.takeEvents();
        EXPECT_EQ(observer_.pointerPosition(), (std::pair{640, 400}));
    }
}

TEST(XTestSyntheticInputWithoutXTestTest, DisplayWithoutXTestRefusesEverything) {
    XvfbServer server({"-tst"});
    ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
    XTestSyntheticInput input(server.displayName());
    expectEverythingRefused(input);
}

// Sets an environment variable aside for the lifetime of the guard.
class UnsetEnvironmentVariable {
  public:
    explicit UnsetEnvironmentVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
        unsetenv(name);
    }
    ~UnsetEnvironmentVariable() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        }
    }
    UnsetEnvironmentVariable(const UnsetEnvironmentVariable&) = delete;
    UnsetEnvironmentVariable& operator=(const UnsetEnvironmentVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(XTestSyntheticInputWithoutXTestTest, NoDisplayRefusesEverything) {
    UnsetEnvironmentVariable display("DISPLAY");
    XTestSyntheticInput input;
    expectEverythingRefused(input);
}

}  // namespace
}  // namespace zovovazi
