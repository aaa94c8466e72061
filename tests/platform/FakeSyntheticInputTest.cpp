/*
 * Drives the fake input through the interface it implements and checks that its log keeps the
 * order of calls while its switches decide what they return.
 */
#include "tests/support/FakeSyntheticInput.h"

#include <gtest/gtest.h>

namespace zovovazi {
namespace {

using testing::FakeSyntheticInput;

TEST(FakeSyntheticInputTest, RecordsEveryCallInOrderAlsoWhenTheyFail) {
    FakeSyntheticInput input;
    SyntheticInput& seam = input;
    EXPECT_TRUE(seam.isAccessibilityTrusted());
    EXPECT_TRUE(seam.warpPointer(960, 540));
    EXPECT_TRUE(seam.postPixelScroll(-30));
    input.trusted = false;
    input.postsSucceed = false;
    EXPECT_FALSE(seam.isAccessibilityTrusted());
    EXPECT_FALSE(seam.postKeyPress(kKeyCodeEquals, kEventFlagCommand));
    // The two trust queries leave no trace in the log, whereas the key press is recorded although
    // it returned false.
    EXPECT_EQ(input.calls, (std::vector<FakeSyntheticInput::Call>{
                               FakeSyntheticInput::PointerWarp{960, 540},
                               FakeSyntheticInput::PixelScroll{-30},
                               FakeSyntheticInput::KeyPress{kKeyCodeEquals, kEventFlagCommand},
                           }));
}

}  // namespace
}  // namespace zovovazi
