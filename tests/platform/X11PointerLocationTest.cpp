#include "platform/linux/X11PointerLocation.h"

#include <gtest/gtest.h>

#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/XvfbServer.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zovovazi {
namespace {

constexpr double kFrame = 1.0 / 60;

// A pointing device on the test's own display, moved as a person moves the mouse.
class Mouse {
  public:
    explicit Mouse(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {}
    ~Mouse() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XFlush(display_);
    }

  private:
    Display* display_;
};

TEST(X11PointerLocationTest, FollowsThePointerAskingAtMostOncePerFrameAndNotWhileItStaysStill) {
    const testing::XvfbServer display;
    ASSERT_TRUE(display.isRunning());
    Mouse mouse(display.displayName());
    ASSERT_TRUE(mouse.isOpen());
    mouse.moveTo(10, 20);
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    queue.advance(1);

    const X11PointerLocation pointer(queue, clock, display.displayName());
    EXPECT_EQ(pointer.position(), (Point{10, 20}));

    // The first movement after a still frame is asked for at once.
    queue.advance(1);
    mouse.moveTo(100, 200);
    ASSERT_TRUE(queue.runUntil([&] { return pointer.position() == Point{100, 200}; }, 5000));

    // A movement within the same frame waits for the frame's end.
    mouse.moveTo(300, 50);
    ASSERT_TRUE(queue.runUntil([&] { return queue.pendingTaskCount() > 0; }, 5000));
    EXPECT_EQ(pointer.position(), (Point{100, 200}));
    queue.advance(kFrame);
    EXPECT_EQ(pointer.position(), (Point{300, 50}));

    // A pointer that stays still is asked nothing more.
    for (int frames = 0; frames < 3 && queue.pendingTaskCount() > 0; ++frames) {
        queue.advance(kFrame);
    }
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
    EXPECT_EQ(pointer.position(), (Point{300, 50}));
}

TEST(X11PointerLocationTest, WithoutADisplayThePositionIsUnknown) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    const X11PointerLocation pointer(queue, clock, "/nonexistent/display:0");
    EXPECT_FALSE(pointer.position());
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

}  // namespace
}  // namespace zovovazi
