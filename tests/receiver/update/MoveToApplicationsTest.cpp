#include <gtest/gtest.h>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

TEST(MoveToApplicationsTest, OutsideABundleOnlyTheReasonShowsAtOnceEvenWhileTheMenuIsOpen) {
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.startPoweredOn();
    EXPECT_FALSE(receiver.runsFromMountedVolume());
    h.menus.open(MenuIdentity{1});
    receiver.installToApplicationsAndRelaunch();

    EXPECT_EQ(receiver.published().lastAction,
              "Move to /Applications failed: not running from an application bundle");
    EXPECT_TRUE(h.launcher.launched.empty());
    EXPECT_EQ(h.terminateCount, 0);
    EXPECT_TRUE(receiver.published().isReceiverEnabled);
}

}  // namespace
}  // namespace zovovazi::testing
