/*
 * Drives a started receiver with watch packets and checks which synthetic keys come out, what
 * action is reported and which slide number is held. The fixture puts a deck in front and polls
 * once, then each test changes the window title, the stored slide numbers, the menus or the lock
 * before sending a command. A step acts in two stages: the key goes out while the packet is
 * handled, and a queued re-poll moves the slide number a moment later. Time stands still until a
 * test advances the clock or the queue, so both stages can be checked apart.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

using Calls = std::vector<FakeSyntheticInput::Call>;
using Key = FakeSyntheticInput::KeyPress;
using Scroll = FakeSyntheticInput::PixelScroll;

class SlideStepTest : public ::testing::Test {
  protected:
    // A slide presentation in front whose window shows no counter: the polls of a step find no slide
    // numbers and keep the slide they have.
    void SetUp() override {
        h.workspace.frontmost = kDeck;
        h.workspace.running = {kDeck};
        showTitle("Roadmap - Google Slides");
        // This poll runs after the workspace is filled in, so the deck is already known when the
        // first command arrives.
        receiver.pollPresentationState(true);
    }
    void showTitle(std::string title) {
        h.workspace.windows[kDeck.processIdentifier] = ApplicationWindow{std::move(title), false, {}};
    }
    void send(const std::string& text) { receiver.handleIncomingWatchPacket(text, "sim:loopback"); }
    // A total of 0 sets no upper limit: after setSlide(3, 0), NEXT still steps to 4.
    void setSlide(std::int64_t slide, std::int64_t total) {
        receiver.setPresentationMetadata(slide, total, std::nullopt, std::nullopt, true);
    }

    const RunningApplication kDeck{300, std::string("org.mozilla.firefox"), std::string("Firefox"), false};

    ReceiverHarness h;
    // Members are initialised in order of declaration, so the harness has to stand above the
    // reference that its start() returns.
    MacBluetoothReceiver& receiver = h.start();
};

TEST_F(SlideStepTest, EachModeStepsWithItsKeys) {
    struct Case {
        MacPresentationMode mode;
        Key next;
        Key previous;
    };
    // Spacebar mode uses one key both ways, and only the shift flag tells back from forward.
    for (const Case& c : std::vector<Case>{
             {MacPresentationMode::standardSlides, {kKeyCodeRightArrow, 0}, {kKeyCodeLeftArrow, 0}},
             {MacPresentationMode::pdfAndDocs, {kKeyCodePageDown, 0}, {kKeyCodePageUp, 0}},
             {MacPresentationMode::spacebarMode, {kKeyCodeSpace, 0}, {kKeyCodeSpace, kEventFlagShift}},
         }) {
        SCOPED_TRACE(c.mode.rawValue());
        // One receiver serves all three modes, so the keys of the previous mode must go before the
        // exact comparison below.
        h.input.calls.clear();
        receiver.setSelectedMode(c.mode);
        send("NEXT");
        EXPECT_EQ(receiver.published().lastAction, "Next Slide");
        send("PREV");
        EXPECT_EQ(receiver.published().lastAction, "Previous Slide");
        EXPECT_EQ(h.input.calls, (Calls{c.next, c.previous}));
    }
}

TEST_F(SlideStepTest, NextStopsOnTheLastSlideOfAKnownTotal) {
    showTitle("Roadmap - Slide 12 of 12");
    // Taken before the command, so the later comparison shows whether the refused step left a task
    // waiting.
    const std::size_t tasks = h.queue.pendingTaskCount();
    send("NEXT");
    // What is due now (the capture's set-up for the active controller) runs; a re-poll would wait.
    h.queue.runUntilIdle();
    EXPECT_TRUE(h.input.calls.empty());
    EXPECT_EQ(receiver.published().lastAction, "Already on Last Slide (12/12)");
    EXPECT_EQ(h.queue.pendingTaskCount(), tasks);  // No re-poll either.

    // The guard bars one direction: on slide 12 of 12 the way back still sends its key.
    send("PREV");
    EXPECT_EQ(h.input.calls, (Calls{Key{kKeyCodeLeftArrow, 0}}));

    // Without a total there is no last slide.
    h.input.calls.clear();
    showTitle("Roadmap - Google Slides");
    h.clock.advance(2.5);
    send("NEXT");
    EXPECT_EQ(h.input.calls, (Calls{Key{kKeyCodeRightArrow, 0}}));
}

// The published slide stays at 4 while the menu is open, and the 12 read from the title is parked.
// A guard that used the published 4 of 12 would send the key.
TEST_F(SlideStepTest, LastSlideGuardReadsTheValuesParkedForTheOpenMenu) {
    setSlide(4, 12);
    h.menus.open(1);
    showTitle("Roadmap - Slide 12 of 12");
    send("NEXT");
    EXPECT_TRUE(h.input.calls.empty());
    EXPECT_EQ(receiver.published().currentSlide, 4);
    EXPECT_EQ(receiver.effectiveLastAction(), "Already on Last Slide (12/12)");
}

TEST_F(SlideStepTest, RepollAfterTheKeyMovesTheSlideOptimistically) {
    setSlide(3, 0);
    send("NEXT");
    // The re-poll is due between 0.13 and 0.15 seconds after the key, so the number has not moved
    // yet here.
    h.queue.advance(0.13);
    EXPECT_EQ(receiver.published().currentSlide, 3);
    h.queue.advance(0.02);
    EXPECT_EQ(receiver.published().currentSlide, 4);

    // Overlapping steps each run their own re-poll.
    send("PREV");
    send("PREV");
    send("PREV");
    send("PREV");
    h.queue.advance(0.2);
    EXPECT_EQ(receiver.published().currentSlide, 1);

    // Slide 11 is below the total of 12, so the guard lets the key through and the re-poll lands
    // exactly on the last slide.
    setSlide(11, 12);
    send("NEXT");
    h.queue.advance(0.2);
    EXPECT_EQ(receiver.published().currentSlide, 12);
}

TEST_F(SlideStepTest, RepollParksTheSlideWhileAMenuIsOpen) {
    setSlide(3, 0);
    h.menus.open(1);
    send("NEXT");
    h.queue.advance(0.2);
    EXPECT_EQ(receiver.published().currentSlide, 3);
    EXPECT_EQ(receiver.effectiveCurrentSlide(), 4);
}

TEST_F(SlideStepTest, RepollDoesNothingOncePausedOrLocked) {
    setSlide(3, 0);
    send("NEXT");
    // The key has gone out but its re-poll is still queued, so the re-poll has to look at the
    // receiver's state when it runs, not when it was queued.
    receiver.setReceiverEnabled(false);
    h.queue.advance(0.2);
    EXPECT_EQ(receiver.effectiveCurrentSlide(), 3);

    receiver.setReceiverEnabled(true);
    send("NEXT");
    h.reportLocked(true);
    h.queue.advance(0.2);
    EXPECT_EQ(receiver.effectiveCurrentSlide(), 3);
}

TEST_F(SlideStepTest, CrownScrollsStepSlidesWhenASlidePresentationIsInFront) {
    receiver.setSelectedMode(MacPresentationMode::spacebarMode);
    // Two packets of 50 add up to 100 and give one step; neither is enough alone.
    send("SCROLL:50");
    h.clock.advance(0.05);
    send("SCROLL:50");
    EXPECT_EQ(h.input.calls, (Calls{Key{kKeyCodeSpace, 0}}));
    EXPECT_EQ(receiver.published().lastAction, "Crown Next Slide");

    h.clock.advance(1);
    // A single packet of -100 is enough for a step back.
    send("SCROLL:-100");
    EXPECT_EQ(h.input.calls.back(), (FakeSyntheticInput::Call{Key{kKeyCodeSpace, kEventFlagShift}}));
    EXPECT_EQ(receiver.published().lastAction, "Crown Previous Slide");
}

TEST_F(SlideStepTest, PixelScrollOutsideAPresentationDropsTheCrownSum) {
    // Nothing in front: whether crown scrolls step slides is the last poll's verdict.
    h.workspace.frontmost.reset();
    receiver.poll.isSlidePresentationDetected = true;
    send("SCROLL:60");
    EXPECT_EQ(receiver.commands.crown.crownSlidePixelAccumulator, 60);

    // With the verdict gone, the 10 goes out as a pixel scroll with its sign turned round, and the
    // 60 collected so far is dropped.
    receiver.poll.isSlidePresentationDetected = false;
    h.clock.advance(0.05);
    send("SCROLL:10");
    EXPECT_EQ(h.input.calls, (Calls{Scroll{-10}}));
    EXPECT_EQ(receiver.commands.crown.crownSlidePixelAccumulator, 0);

    // The sum starts over: 50 more do not step.
    receiver.poll.isSlidePresentationDetected = true;
    h.clock.advance(0.05);
    // Had the 60 been kept, the sum would now be at least 110 and a key would follow the one
    // scroll already recorded.
    send("SCROLL:50");
    EXPECT_EQ(h.input.calls.size(), 1u);
}

TEST_F(SlideStepTest, LockedMachineGetsNoKey) {
    h.reportLocked(true);
    // Both calls go straight to the receiver without a packet, so the lock has to be checked on
    // the key path itself.
    receiver.postKeystroke(kKeyCodeB, 0);
    receiver.executeDiscreteSlideStep(false, "");
    EXPECT_TRUE(h.input.calls.empty());
}

}  // namespace
}  // namespace zovovazi::testing
