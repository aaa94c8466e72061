#include "platform/linux/X11PointerLocator.h"

#include <gtest/gtest.h>

#include "platform/linux/XTestSyntheticInput.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/XvfbServer.h"

// Xlib last: its macros would rename the identifiers of the headers above.
#include <X11/Xlib.h>

namespace zovovazi::testing {
namespace {

// The server is asked where the pointer is only when it does not know: at first and after the pointer moved.
TEST(X11PointerLocatorTest, AsksTheServerOnlyAfterThePointerMoved) {
    XvfbServer server;
    ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
    FakeClock clock;
    ManualMainQueue queue{clock};
    X11EventConnection connection(queue, server.displayName());
    ASSERT_TRUE(connection.inputExtensionOpcode().has_value());
    X11PointerLocator locator(connection);
    XTestSyntheticInput hand(server.displayName());
    const auto nextRequest = [&] { return XNextRequest(connection.display()); };

    for (const Point target : {Point{100, 200}, Point{900, 50}}) {
        ASSERT_TRUE(hand.warpPointer(target.x, target.y));
        // The motion's raw event has reached the connection once a reading finds the pointer there.
        ASSERT_TRUE(queue.runUntil([&] { return locator.pointerPosition() == target; }));
        const unsigned long before = nextRequest();
        queue.runUntilIdle();
        EXPECT_EQ(locator.pointerPosition(), target);
        EXPECT_EQ(locator.pointerPosition(), target);
        EXPECT_EQ(nextRequest(), before);
    }
}

TEST(X11PointerLocatorTest, KnowsNothingWithoutADisplay) {
    FakeClock clock;
    ManualMainQueue queue{clock};
    X11EventConnection connection(queue, ":65000");
    X11PointerLocator locator(connection);
    EXPECT_EQ(locator.pointerPosition(), std::nullopt);
}

}  // namespace
}  // namespace zovovazi::testing
