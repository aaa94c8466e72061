/*
 * Posts keys, wheel clicks and pointer moves through XTest to a virtual X server and compares what
 * an observer on a second connection receives. The fixture's input is the same throughout a test,
 * so its state, such as scroll pixels left over, carries from one step to the next. The last tests
 * take away the extension or the display and expect each call to report failure.
 */
#include "platform/linux/XTestSyntheticInput.h"

// Before the X11 headers, whose macros would break it.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/XEventObserver.h"
#include "tests/support/XvfbServer.h"

namespace zovovazi {
namespace {

using testing::buttonClickEvents;
using testing::keyPressEvents;
using testing::XEventObserver;
using testing::XEvents;
using testing::XvfbServer;

using Events = XEvents;

// Every answer of an input that cannot post.
void expectEverythingRefused(SyntheticInput& input) {
    // The scroll by -1 would be too small for a click even on a working display, yet it succeeds
    // there. Here it has to fail, so false means that posting is impossible and not that there was
    // nothing to do.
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

    // Declared first and so destroyed last: the observer and the input close their connections
    // while the server is still running.
    XvfbServer server_;
    XEventObserver observer_{server_.displayName()};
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
    // An X event carries the modifiers held just before it, so "down Shift_L" shows none and "up
    // Shift_L" still shows Shift. Modifiers are released in the reverse of the order they were
    // pressed in. Command and Control both become Control_L, and with both flags set it is pressed
    // once. Option becomes Alt_L.
    const std::vector<Case> cases = {
        {kKeyCodeRightArrow, 0, keyPressEvents("Right")},
        {kKeyCodeLeftArrow, 0, keyPressEvents("Left")},
        {kKeyCodePageDown, 0, keyPressEvents("Next")},
        {kKeyCodePageUp, 0, keyPressEvents("Prior")},
        {kKeyCodeSpace, 0, keyPressEvents("space")},
        {kKeyCodeB, 0, keyPressEvents("b")},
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
        {kKeyCodeRightArrow, 0x200000 | 0x800000, keyPressEvents("Right")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.keyCode << " flags 0x" << std::hex << c.flags);
        EXPECT_TRUE(input_.postKeyPress(c.keyCode, c.flags));
        EXPECT_EQ(observer_.takeEvents(c.events.size()), c.events);
    }
}

TEST_F(XTestSyntheticInputTest, UnknownKeyCodesPostNothing) {
    for (const VirtualKeyCode keyCode : {VirtualKeyCode{0}, VirtualKeyCode{125}, VirtualKeyCode{0xFFFF}}) {
        SCOPED_TRACE(::testing::Message() << "key " << keyCode);
        // The modifier flags are set on purpose: the key has to be looked up before any modifier
        // goes down, or Shift and Control would be posted without a key.
        EXPECT_FALSE(input_.postKeyPress(keyCode, kEventFlagShift | kEventFlagCommand));
        EXPECT_EQ(observer_.takeEvents(0), Events{});
    }
}

TEST_F(XTestSyntheticInputTest, KeysFollowAChangedKeyboardMapping) {
    EXPECT_TRUE(input_.postKeyPress(kKeyCodeB, 0));
    EXPECT_EQ(observer_.takeEvents(2), keyPressEvents("b"));
    // After the swap "b" sits on another physical key. Posting the keycode found before would now
    // type "n", so the lookup has to follow the new mapping.
    observer_.swapKeys(XK_b, XK_n);
    EXPECT_TRUE(input_.postKeyPress(kKeyCodeB, 0));
    EXPECT_EQ(observer_.takeEvents(2), keyPressEvents("b"));
}

TEST_F(XTestSyntheticInputTest, PixelScrollsClickTheWheelButtons) {
    struct Step {
        std::int32_t wheelPixels;
        Events events;
    };
    // A click is worth 120 pixels, and the rest is kept with its sign. 240 gives two clicks of
    // button 4, up. -300 gives two of button 5, down, and leaves -60; the next -60 makes it -120,
    // one more click. 50 gives none, and with 70 it reaches 120. The smallest int32 would be
    // millions of clicks and is cut to the maximum. The rows depend on this order.
    const std::vector<Step> steps = {
        {240, buttonClickEvents(4, 2)},
        {-300, buttonClickEvents(5, 2)},
        {-60, buttonClickEvents(5, 1)},  // With the 60 pixels carried from the scroll before.
        {50, {}},
        {0, {}},
        {70, buttonClickEvents(4, 1)},
        {std::numeric_limits<std::int32_t>::min(),
         buttonClickEvents(5, WheelClickAccumulator::kMaxClicksPerScroll)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.wheelPixels << " px");
        EXPECT_TRUE(input_.postPixelScroll(step.wheelPixels));
        EXPECT_EQ(observer_.takeEvents(step.events.size()), step.events);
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
    // Coordinates are rounded, 200.6 to 201, and then limited to the screen; the limit has to come
    // before any narrowing to an integer, which 1e12 and -1e300 wouldn't fit. The last row leaves
    // the pointer at 640, 400, which the check after the loop relies on.
    const std::vector<Case> cases = {
        {100.4, 200.6, {100, 201}}, {0, 0, {0, 0}},         {-50, 1e12, {0, kBottom}},
        {40000, 5, {kRight, 5}},  // Beyond the 16 bits of a coordinate: still the right edge.
        {-1e300, -40000, {0, 0}},   {640, 400, {640, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_TRUE(input_.warpPointer(c.x, c.y));
        EXPECT_TRUE(observer_.awaitPointerAt(c.position));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // One coordinate that isn't finite is enough to refuse the move, and the pointer must stay
    // where it was; there is no nearest point for NaN.
    for (const auto& [x, y] : {std::pair{nan, 10.0}, std::pair{10.0, infinity}, std::pair{-infinity, nan}}) {
        EXPECT_FALSE(input_.warpPointer(x, y));
        observer_.takeEvents(0);
        EXPECT_EQ(observer_.pointerPosition(), (std::pair{640, 400}));
    }
}

TEST(XTestSyntheticInputWithoutXTestTest, DisplayWithoutXTestRefusesEverything) {
    // The option starts Xvfb without its testing extensions, so the connection succeeds but XTest
    // is absent.
    XvfbServer server({"-tst"});
    ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
    XTestSyntheticInput input(server.displayName());
    expectEverythingRefused(input);
}

// Sets an environment variable aside for the lifetime of the guard.
class UnsetEnvironmentVariable {
  public:
    // Keeps the pointer and not a copy, so the name must outlive the guard, as a string literal
    // does.
    explicit UnsetEnvironmentVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            // The value is copied before unsetenv, which may make the pointer from getenv invalid.
            saved_ = value;
        }
        unsetenv(name);
    }
    ~UnsetEnvironmentVariable() {
        // A variable that wasn't set before stays unset; one that was set but empty comes back as
        // empty.
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        }
    }
    // With a copy, the variable would be restored as soon as the first of the two guards ended.
    UnsetEnvironmentVariable(const UnsetEnvironmentVariable&) = delete;
    UnsetEnvironmentVariable& operator=(const UnsetEnvironmentVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(XTestSyntheticInputWithoutXTestTest, NoDisplayRefusesEverything) {
    // Must come before the input, which looks for its display when it is built.
    UnsetEnvironmentVariable display("DISPLAY");
    XTestSyntheticInput input;
    expectEverythingRefused(input);
}

}  // namespace
}  // namespace zovovazi
