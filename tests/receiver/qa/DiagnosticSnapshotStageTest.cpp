/*
 * Opens the test deck through a Qt window factory and checks that its visible stage is reported as
 * luma 247 when pixels are inspected, and as -1 when they are not.
 */
#include <gtest/gtest.h>

#include "qa/qt/QtTestStageWindow.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

TEST(DiagnosticSnapshotStageTest, TheVisibleStageOfSlideOneMeasures247) {
    // Declared before the harness, so it is destroyed after it and the harness's pointer stays
    // valid.
    QtTestStageWindowFactory windows;
    ReceiverHarness h;
    h.testStageWindows = &windows;
    MacBluetoothReceiver& receiver = h.start();
    receiver.handleTestDeckCommand("");
    ASSERT_TRUE(receiver.testDeckWindow && receiver.testDeckWindow->isVisible());
    EXPECT_EQ(receiver.buildDiagnosticStateDictionary(true)["slideBodyAvgLuma"], 247.0);
    EXPECT_EQ(receiver.buildDiagnosticStateDictionary(false)["slideBodyAvgLuma"], -1);
}

}  // namespace
}  // namespace zovovazi::testing
