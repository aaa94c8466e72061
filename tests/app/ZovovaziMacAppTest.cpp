#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include "app/TraySymbol.h"
#include "app/ZovovaziMacApp.h"
#include "platform/qt/QtMenuTracking.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

TEST(TraySymbolTest, FollowsEnabledAndReady) {
    struct Case {
        bool enabled;
        bool ready;
        const char* symbol;
    };
    for (const Case& c :
         {Case{false, false, "applewatch.slash"}, Case{false, true, "applewatch.slash"},
          Case{true, true, "applewatch.radiowaves.left.and.right"}, Case{true, false, "applewatch"}}) {
        EXPECT_EQ(traySymbolName(c.enabled, c.ready), c.symbol);
    }
}

TEST(ZovovaziMacAppTest, IconAndStatusLineFollowTheReceiver) {
    ReceiverHarness h;
    QtMenuTracking menuTracking;
    ZovovaziMacApp app(h.services(&menuTracking), menuTracking);
    EXPECT_EQ(app.symbolName(), "applewatch");
    ASSERT_GE(app.menu().actions().size(), 2);
    EXPECT_EQ(app.menu().actions().front()->text(), "Starting Bluetooth...");
    EXPECT_FALSE(app.menu().actions().front()->isEnabled());
    EXPECT_EQ(app.menu().actions().back()->text(), "Quit Zovovazi Receiver");
    EXPECT_EQ(app.menu().actions().back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    app.receiver().setReceiverEnabled(false);
    h.queue.runUntilIdle();
    EXPECT_EQ(app.symbolName(), "applewatch.slash");
    EXPECT_EQ(app.menu().actions().front()->text(), "Paused — Not Listening");
}

}  // namespace
}  // namespace zovovazi::testing
