/*
 * Drives a MacBluetoothReceiver in a harness with a fake workspace and fake input to check how
 * watch commands and crown scrolls become slide steps. Crown packets are summed until a threshold
 * gives a step; after it, a cooldown and a coasting phase keep the tail of the same turn from
 * stepping again. A step command looks at the front window, posts the key of the selected mode and
 * queues a re-poll that moves the slide number on. Tests advance the clock to age crown packets
 * and the queue to run delayed tasks.
 */
#include "control/SlideStepping.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

using Calls = std::vector<FakeSyntheticInput::Call>;
using Key = FakeSyntheticInput::KeyPress;
using Scroll = FakeSyntheticInput::PixelScroll;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One crown packet, the seconds since the one before, and the step it should give.
struct Packet {
    double afterSeconds;
    std::int32_t pixels;
    std::optional<int> step;
};
using Packets = std::vector<Packet>;

// Takes first by value, so appending leaves the shared kStepWith30 and kTailOf30 unchanged.
Packets concat(Packets first, const Packets& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Four 30 px packets 50 ms apart step forward; the step leaves a minimum of 30.
const Packets kStepWith30 = {{0, 30, {}}, {0.05, 30, {}}, {0.05, 30, {}}, {0.05, 30, 1}};
// The crown's tail within the cooldown after a step: swallowed.
const Packets kTailOf30 = {{0.1, 30, {}}, {0.1, 30, {}}, {0.1, 30, {}}, {0.1, 30, {}}};

// Outside coasting a step needs a sum of 95 px: 17 + 77 = 94 does not step, one more pixel does.
// While coasting after a step it needs 150. A packet larger than 1.65 times the smallest one since
// the step, the stepping packet included, ends coasting without being counted.
TEST(CrownAccumulatorTest, PacketSequencesStepWhereTheThresholdsSay) {
    struct Sequence {
        const char* name;
        Packets packets;
    };
    // In the first sequence the tail lowers the minimum from 30 to 20, so 34 exceeds 1.65 x 20 =
    // 33 and is not counted; then 40 + 40 + 20 = 100 steps. In the zero-pixel sequence, 5 arrives
    // 0.2 s after the 90 and starts a new sum, so 5 + 90 = 95 steps. Had the 0 refreshed the
    // packet time, 90 + 5 would have stepped one packet earlier.
    const std::vector<Sequence> sequences = {
        {"the tail of a step only lowers the minimum (to 20: a new turn is above 33)",
         concat(kStepWith30, {{0.05, 30, {}},
                              {0.05, 20, {}},
                              {0.1, 30, {}},
                              {0.1, 30, {}},
                              {0.1, 30, {}},
                              {0.1, 34, {}},  // The new turn, not counted.
                              {0.1, 40, {}},
                              {0.1, 40, {}},
                              {0.1, 20, 1}})},
        {"coasting sums packets up to the threshold and steps at 150",
         concat(concat(kStepWith30, kTailOf30), {{0.1, 40, {}}, {0.1, 40, {}}, {0.1, 40, {}}, {0.1, 40, 1}})},
        {"1.65 x 30 rounds to 50, which is no new turn yet",
         concat(concat(kStepWith30, kTailOf30), {{0.1, 50, {}}, {0.1, 50, {}}, {0.1, 49, {}}, {0.1, 10, 1}})},
        {"a packet above the threshold starts a new turn without counting",
         concat(concat(kStepWith30, kTailOf30), {{0.1, 60, {}}, {0.1, 40, {}}, {0.1, 40, {}}, {0.1, 40, 1}})},
        {"a packet under 10 px while coasting is ignored and lowers the threshold to 15",
         concat(concat(kStepWith30, kTailOf30),
                {{0.1, 9, {}}, {0.1, 16, {}}, {0.1, 40, {}}, {0.1, 40, {}}, {0.1, 20, 1}})},
        {"the threshold is never below 12",
         concat(concat(kStepWith30, {{0.1, 5, {}}, {0.1, 30, {}}, {0.1, 30, {}}, {0.1, 30, {}}}),
                {{0.1, 12, {}}, {0.1, 13, {}}, {0.1, 80, {}}, {0.1, 2, {}}, {0.1, 1, 1}})},
        {"1.65 x 10 rounds half away from zero to 17",
         {{0, 50, {}},
          {0.05, 40, {}},
          {0.05, 10, 1},
          {0.1, 10, {}},
          {0.1, 10, {}},
          {0.1, 10, {}},
          {0.1, 10, {}},
          {0.1, 17, {}},  // Summed while coasting.
          {0.1, 18, {}},  // A new turn: not counted, and the sum of 17 stays.
          {0.1, 77, {}},
          {0.1, 1, 1}}},
        {"a reversal while coasting ends it; the reversal cooldown is 0.26 s",
         {{0, 50, {}}, {0.05, 50, 1}, {0.05, -20, {}}, {0.1, -40, {}}, {0.1, -40, {}}, {0.05, -5, -1}}},
        {"the same direction waits 0.48 s after a step",
         {{0, 100, 1},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, 1}}},
        {"a pause of more than 0.14 s starts over", {{0, 60, {}}, {0.2, 60, {}}, {0.13, 60, 1}}},
        {"a packet against the sum starts over", {{0, 50, {}}, {0.05, -50, {}}, {0.05, -50, -1}}},
        {"zero pixels change nothing, not even the packet time",
         {{0, 90, {}}, {0.1, 0, {}}, {0.1, 5, {}}, {0.05, 90, 1}}},
        {"values at the 32-bit limits saturate",
         {{0, kMax, 1},
          {0.05, kMax, {}},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.05, kMin, -1},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.1, kMin, -1},
          {0.1, kMax, {}}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // A new harness for each sequence: the sum, the minimum and the time of the last step
        // belong to the receiver and would otherwise carry over.
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        for (std::size_t i = 0; i < sequence.packets.size(); ++i) {
            const Packet& packet = sequence.packets[i];
            h.clock.advance(packet.afterSeconds);
            EXPECT_EQ(receiver.consumeCrownScrollForSlideStep(packet.pixels), packet.step)
                << "packet " << i << " of " << packet.pixels << " px";
        }
    }
}

TEST(OptimisticSlideTest, OneFurtherWithinOneAndTheKnownTotal) {
    struct Case {
        std::int64_t current;
        std::int64_t total;
        int delta;
        std::int64_t slide;
    };
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // Adding 1 to the largest value or taking 1 from the smallest would overflow a 64-bit integer,
    // so these rows expect kLargest unchanged and 1.
    for (const Case& c : std::vector<Case>{{3, 0, 1, 4},
                                           {11, 12, 1, 12},
                                           {12, 12, 1, 12},
                                           {15, 12, 1, 12},
                                           {kLargest, 0, 1, kLargest},
                                           {3, 12, -1, 2},
                                           {1, 12, -1, 1},
                                           {0, 0, -1, 1},
                                           {std::numeric_limits<std::int64_t>::min(), 0, -1, 1},
                                           {5, 3, 0, 5}}) {
        EXPECT_EQ(optimisticSlide(c.current, c.total, c.delta), c.slide)
            << c.current << "/" << c.total << " by " << c.delta;
    }
}

class SlideStepTest : public ::testing::Test {
  protected:
    // A slide presentation in front whose window shows no counter: the polls of a step find no slide
    // numbers and keep the slide they have.
    void SetUp() override {
        h.workspace.frontmost = kDeck;
        h.workspace.running = {kDeck};
        showTitle("Roadmap - Google Slides");
        receiver.pollPresentationState(true);
    }
    // Changes only what the fake workspace reports; the receiver learns of it when it next looks
    // at the window, as it does on a step command.
    void showTitle(std::string title) {
        h.workspace.windows[kDeck.processIdentifier] = ApplicationWindow{std::move(title), false, {}};
    }
    void send(const std::string& text) { receiver.handleIncomingWatchPacket(text, "sim:loopback"); }
    void setSlide(std::int64_t slide, std::int64_t total) {
        receiver.setPresentationMetadata(slide, total, std::nullopt, std::nullopt, true);
    }

    const RunningApplication kDeck{300, std::string("org.mozilla.firefox"), std::string("Firefox"), false};

    ReceiverHarness h;
    // Declared after h because its initialiser calls h.start(), and members are initialised in the
    // order of declaration.
    MacBluetoothReceiver& receiver = h.start();
};

TEST_F(SlideStepTest, EachModeStepsWithItsKeys) {
    struct Case {
        MacPresentationMode mode;
        Key next;
        Key previous;
    };
    for (const Case& c : std::vector<Case>{
             {MacPresentationMode::standardSlides, {kKeyCodeRightArrow, 0}, {kKeyCodeLeftArrow, 0}},
             {MacPresentationMode::pdfAndDocs, {kKeyCodePageDown, 0}, {kKeyCodePageUp, 0}},
             {MacPresentationMode::spacebarMode, {kKeyCodeSpace, 0}, {kKeyCodeSpace, kEventFlagShift}},
         }) {
        SCOPED_TRACE(c.mode.rawValue());
        // The modes share one fixture, so the calls of the mode before have to go first. In
        // spacebar mode both directions use the same key and only the shift flag tells them apart.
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
    // No poll follows the title change here: NEXT itself has to read 12 of 12 before it decides.
    showTitle("Roadmap - Slide 12 of 12");
    const std::size_t tasks = h.queue.pendingTaskCount();
    send("NEXT");
    EXPECT_TRUE(h.input.calls.empty());
    EXPECT_EQ(receiver.published().lastAction, "Already on Last Slide (12/12)");
    EXPECT_EQ(h.queue.pendingTaskCount(), tasks);  // No re-poll either.

    send("PREV");
    EXPECT_EQ(h.input.calls, (Calls{Key{kKeyCodeLeftArrow, 0}}));

    // Without a total there is no last slide.
    h.input.calls.clear();
    showTitle("Roadmap - Google Slides");
    h.clock.advance(2.5);
    send("NEXT");
    EXPECT_EQ(h.input.calls, (Calls{Key{kKeyCodeRightArrow, 0}}));
}

TEST_F(SlideStepTest, LastSlideGuardReadsTheValuesParkedForTheOpenMenu) {
    // The published values stay at slide 4 while the menu is open, and going by 4 of 12 NEXT would
    // post its key. The guard has to use the parked 12 of 12, which the command has just read from
    // the title.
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
    // The re-poll comes between 0.13 and 0.15 s after the key: the slide is still 3 at the first
    // check and 4 at the second.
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
    // Four steps back from 4 give 3, 2, 1 and then 1 again, since the slide does not go below one.
    EXPECT_EQ(receiver.published().currentSlide, 1);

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
    receiver.setReceiverEnabled(false);
    // Runs the pending re-poll while the receiver is still paused; left until the receiver is
    // enabled again, it could move the slide. What counts is the state when the re-poll runs, not
    // when the key was sent.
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
    send("SCROLL:50");
    h.clock.advance(0.05);
    send("SCROLL:50");
    EXPECT_EQ(h.input.calls, (Calls{Key{kKeyCodeSpace, 0}}));
    EXPECT_EQ(receiver.published().lastAction, "Crown Next Slide");

    // One second is past the 0.14 s pause and both cooldowns, so -100 steps on its own.
    h.clock.advance(1);
    send("SCROLL:-100");
    EXPECT_EQ(h.input.calls.back(), (FakeSyntheticInput::Call{Key{kKeyCodeSpace, kEventFlagShift}}));
    EXPECT_EQ(receiver.published().lastAction, "Crown Previous Slide");
}

TEST_F(SlideStepTest, PixelScrollOutsideAPresentationDropsTheCrownSum) {
    // Nothing in front: whether crown scrolls step slides is the last poll's verdict.
    h.workspace.frontmost.reset();
    receiver.poll.isSlidePresentationDetected = true;
    send("SCROLL:60");
    EXPECT_EQ(receiver.commands.crownSlidePixelAccumulator, 60);

    receiver.poll.isSlidePresentationDetected = false;
    h.clock.advance(0.05);
    send("SCROLL:10");
    EXPECT_EQ(h.input.calls, (Calls{Scroll{-10}}));
    EXPECT_EQ(receiver.commands.crownSlidePixelAccumulator, 0);

    // The sum starts over: 50 more do not step.
    receiver.poll.isSlidePresentationDetected = true;
    // This is 0.1 s after the first scroll, within the 0.14 s pause, so the sum cannot have lapsed
    // by time. Had the 60 been kept, 60 + 50 = 110 would have stepped.
    h.clock.advance(0.05);
    send("SCROLL:50");
    EXPECT_EQ(h.input.calls.size(), 1u);
}

TEST_F(SlideStepTest, LockedMachineGetsNoKey) {
    h.reportLocked(true);
    // Both calls bypass the handling of watch packets, so the lock has to be honoured in these
    // methods or below them, not just where packets come in.
    receiver.postKeystroke(kKeyCodeB, 0);
    receiver.executeDiscreteSlideStep(false, "");
    EXPECT_TRUE(h.input.calls.empty());
}

}  // namespace
}  // namespace zovovazi::testing
