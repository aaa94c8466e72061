/*
 * Checks how the receiver pauses and resumes around screen lock and sleep, using fakes and a clock
 * moved by hand. Two inputs are played against each other: pause and resume events, which take
 * effect when the queue runs, and the session snapshot, which the receiver reads when it queries
 * the system. The tests cover how a snapshot is judged, how long that answer is reused, and how a
 * pause acts on the laser overlay, the held activity, the capture queue and the published text.
 * Tests that count queries or activities depend on the exact order of clock steps and calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

constexpr char kPaused[] = "Paused (Mac Locked / Sleeping)";
constexpr char kReason[] = "Zovovazi Real-Time Stage Overlay & Remote Control";

// A missing dictionary (nullopt) and an empty one are different inputs, and the table below covers
// both.
SessionSnapshot session(bool displayAsleep, std::optional<SessionDictionary> dictionary,
                        std::optional<std::string> frontmost) {
    return SessionSnapshot{displayAsleep, std::move(dictionary), std::move(frontmost)};
}

// The console flag is always true here, so only the lock flag can make this dictionary count as
// locked.
SessionDictionary lockedSession(bool locked) {
    return {{std::string(kSessionScreenIsLockedKey), locked}, {std::string(kSessionOnConsoleKey), true}};
}

TEST(SessionQueryTest, AnyTestSayingLockedCounts) {
    const std::string locked(kSessionScreenIsLockedKey);
    const std::string onConsole(kSessionOnConsoleKey);
    struct Case {
        const char* name;
        SessionSnapshot snapshot;
        bool expected;
    };
    // Each positive row has a single sign of a lock, which must be enough by itself. Values of the
    // wrong type are ignored and not converted: an integer 1 under the lock key does not mean
    // locked, and an integer 0 under the console key does not mean off the console. A missing key
    // says nothing either, so the empty dictionary gives false.
    const Case cases[] = {
        {"nothing says so", session(false, lockedSession(false), "org.example.Editor"), false},
        {"display asleep", session(true, lockedSession(false), "org.example.Editor"), true},
        {"display asleep, no dictionary", session(true, std::nullopt, std::nullopt), true},
        {"screen locked", session(false, lockedSession(true), "org.example.Editor"), true},
        {"screen lock not a Boolean", session(false, SessionDictionary{{locked, std::int64_t{1}}}, {}),
         false},
        {"screen lock as text", session(false, SessionDictionary{{locked, std::string("true")}}, {}), false},
        {"off the console", session(false, SessionDictionary{{onConsole, false}}, {}), true},
        {"console not a Boolean", session(false, SessionDictionary{{onConsole, std::int64_t{0}}}, {}), false},
        {"empty dictionary", session(false, SessionDictionary{}, {}), false},
        {"no dictionary", session(false, std::nullopt, "org.example.Editor"), false},
        {"login window", session(false, std::nullopt, "com.apple.loginwindow"), true},
        {"screen saver", session(false, lockedSession(false), "com.apple.ScreenSaver.Engine"), true},
        {"security agent", session(false, lockedSession(false), "com.apple.SecurityAgent"), true},
        {"identifier differs in case", session(false, lockedSession(false), "com.apple.LoginWindow"), false},
        {"no frontmost application", session(false, lockedSession(false), std::nullopt), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MacBluetoothReceiver::querySystemSessionLockedOrInactive(c.snapshot), c.expected) << c.name;
    }
}

class LockAndSleepTest : public ::testing::Test {
  protected:
    // Draining the queue here lets a test check the effects of an event right after firing it.
    void fire(SessionEvent event) {
        h.sessionEvents.fire(event);
        h.queue.runUntilIdle();
    }
    bool suppressed() { return receiver.laserOverlay().isSuppressedForLockOrSleep; }

    ReceiverHarness h;
    // Must stay declared after h: members are initialised in declaration order, and this one calls
    // into h.
    MacBluetoothReceiver& receiver = h.startPoweredOn();
};

TEST_F(LockAndSleepTest, TheSystemIsAskedAtMostOncePerInterval) {
    // Ages whatever answer was cached during startup, so that the next call has to query and the
    // count starts from a known point.
    h.clock.advance(10);
    const int before = h.sessionQuery.queryCount();
    EXPECT_FALSE(receiver.isMacLockedOrInactive());
    EXPECT_EQ(h.sessionQuery.queryCount(), before + 1);

    // The system now says locked, but after 1.0 s the old answer is still returned without a
    // query. At 1.5 s the query is repeated and the change is seen, so the interval lies above 1.0
    // s and is no longer than 1.5 s.
    h.sessionQuery.snapshot.displayAsleep = true;
    h.clock.advance(1.0);
    EXPECT_FALSE(receiver.isMacLockedOrInactive());
    EXPECT_EQ(h.sessionQuery.queryCount(), before + 1);

    h.clock.advance(0.5);
    EXPECT_TRUE(receiver.isMacLockedOrInactive());
    EXPECT_EQ(h.sessionQuery.queryCount(), before + 2);

    // A clock set back does not freeze the cached answer.
    h.sessionQuery.snapshot.displayAsleep = false;
    // The last query now lies an hour in the future. A plain test for enough elapsed time would
    // keep the old answer for about that long, so a negative age has to lead to a new query.
    h.clock.setDate(h.clock.now() - 3600);
    EXPECT_FALSE(receiver.isMacLockedOrInactive());
    EXPECT_EQ(h.sessionQuery.queryCount(), before + 3);
}

TEST(LockAndSleepStaleTest, APauseTheSystemDoesNotConfirmEndsAfterTwoSeconds) {
    struct Case {
        double after;
        bool stillPaused;
    };
    // The two cases sit on either side of the limit: 1.9 s keeps the pause, and exactly 2.0 s
    // already ends it. Each case gets its own harness, so the activity counts start afresh.
    for (const Case& c : {Case{1.9, true}, Case{2.0, false}}) {
        SCOPED_TRACE(c.after);
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.startPoweredOn();
        h.sessionEvents.fire(SessionEvent::pause);
        h.queue.runUntilIdle();
        ASSERT_EQ(h.activities.activeCount(), 0);

        // The resuming event never comes; the system reports no lock.
        h.clock.advance(c.after);
        // This call has to come first. The queue is not run after the clock moves, so the query
        // itself must end the stale pause, and the checks below read what it left behind. At 2.0 s
        // the flag and the suppression are gone and a second activity has begun, giving a begin
        // count of 2.
        EXPECT_EQ(receiver.isMacLockedOrInactive(), c.stillPaused);
        EXPECT_EQ(receiver.lock.isScreenLockedOrSleeping, c.stillPaused);
        EXPECT_EQ(receiver.laserOverlay().isSuppressedForLockOrSleep, c.stillPaused);
        EXPECT_EQ(h.activities.activeCount(), c.stillPaused ? 0 : 1);
        EXPECT_EQ(h.activities.beginCount(), c.stillPaused ? 1 : 2);
    }
}

TEST_F(LockAndSleepTest, DisplayWakeWhileTheSessionStaysLockedStaysPaused) {
    h.sessionQuery.snapshot = session(false, lockedSession(true), std::nullopt);
    fire(SessionEvent::pause);
    fire(SessionEvent::resume);
    // The resume event clears only the flag set by the pause event. The cached query result is a
    // separate source, and it alone keeps the receiver paused.
    EXPECT_FALSE(receiver.lock.isScreenLockedOrSleeping);
    EXPECT_TRUE(receiver.lock.cachedLockQueryResult);
    EXPECT_TRUE(receiver.isMacLockedOrInactive());
    EXPECT_TRUE(suppressed());
    // Long enough for the cached answer to expire, so the pause now rests on a new query that
    // still reports the lock.
    h.clock.advance(5);
    EXPECT_TRUE(receiver.isMacLockedOrInactive());
    EXPECT_TRUE(suppressed());

    // The unlock event resumes at once, without waiting for the cached answer to age.
    h.sessionQuery.snapshot = session(false, lockedSession(false), std::nullopt);
    fire(SessionEvent::resume);
    EXPECT_FALSE(receiver.isMacLockedOrInactive());
    EXPECT_FALSE(suppressed());
}

// The suppression is lifted together with the poll, and only while enabled.
TEST_F(LockAndSleepTest, ResumeWhileDisabledDoesNotPoll) {
    receiver.setReceiverEnabled(false);
    fire(SessionEvent::pause);
    EXPECT_EQ(receiver.published().lastAction, kPaused);
    fire(SessionEvent::resume);
    EXPECT_FALSE(receiver.isMacLockedOrInactive());
    // The lock answer is already false, so the remaining suppression shows that the resume skipped
    // the poll that would have lifted it.
    EXPECT_TRUE(suppressed());

    receiver.setReceiverEnabled(true);
    fire(SessionEvent::pause);
    fire(SessionEvent::resume);
    EXPECT_FALSE(suppressed());
}

TEST_F(LockAndSleepTest, TheActivityIsHeldExactlyWhileEnabledAndNotPaused) {
    // begun and ended are running totals since the start, not changes per step, so their
    // difference is the number of activities held.
    struct Step {
        const char* name;
        std::function<void()> act;
        int begun;
        int ended;
    };
    // The steps build on one another and cannot be reordered. After "resumed" the totals are 2 and
    // 1, so one activity is held; repeating an event must leave both unchanged. While disabled, a
    // resume begins nothing, and the third activity starts only on enabling.
    const Step steps[] = {
        {"started", [] {}, 1, 0},
        {"paused", [&] { fire(SessionEvent::pause); }, 1, 1},
        {"paused again", [&] { fire(SessionEvent::pause); }, 1, 1},
        {"resumed", [&] { fire(SessionEvent::resume); }, 2, 1},
        {"resumed again", [&] { fire(SessionEvent::resume); }, 2, 1},
        {"disabled", [&] { receiver.setReceiverEnabled(false); }, 2, 2},
        {"paused while disabled", [&] { fire(SessionEvent::pause); }, 2, 2},
        {"resumed while disabled", [&] { fire(SessionEvent::resume); }, 2, 2},
        {"enabled", [&] { receiver.setReceiverEnabled(true); }, 3, 2},
        {"enabled again", [&] { receiver.setReceiverEnabled(true); }, 3, 2},
        {"stale check with nothing paused",
         [&] {
             // Well past the 2 s after which an unconfirmed pause ends. With no pause to end, the
             // check must not begin a fourth activity.
             h.clock.advance(10);
             receiver.isMacLockedOrInactive();
         },
         3, 2},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(h.activities.beginCount(), step.begun) << step.name;
        EXPECT_EQ(h.activities.endCount(), step.ended) << step.name;
    }
    // Checks the activities begun after a resume or on enabling as well as the first one, since
    // all must carry the same options and reason.
    for (const FakeActivityService::Activity& activity : h.activities.begun()) {
        EXPECT_EQ(activity.options, 0xFF00FFFFFFu);
        EXPECT_EQ(activity.reason, kReason);
    }
}

TEST_F(LockAndSleepTest, PauseStopsWhatShowsTheDesktopKeepsTheLinksAndParksItsText) {
    const Uuid central = Uuid::random();
    receiver.bluetooth.connectedCentrals.insert(central);
    receiver.bluetooth.outgoingBLEControlPackets.push_back(QueuedBLEControlPacket{"STATE", bytesOf("S"), {}});
    receiver.capture.outgoingBLEImagePackets.push_back(Bytes{0xAB});
    receiver.capture.hasPendingBLERetransmit = true;
    receiver.setScreenCaptureStatus("Active (Live Stream)", true);
    receiver.laserOverlay().showLaser(0.5, 0.5, LaserPointerStyle::dot, 0);
    // With a menu open, published values are held back. The pause must still act at once, while
    // its text waits until the menu closes.
    h.menus.open(1);

    fire(SessionEvent::pause);
    EXPECT_TRUE(receiver.capture.outgoingBLEImagePackets.empty());
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
    EXPECT_EQ(receiver.effectiveScreenCaptureStatusText(), "Standby (Starts on Phone Connect)");
    EXPECT_TRUE(suppressed());
    EXPECT_FALSE(receiver.laserOverlay().state().isActive);
    // The published text is still the old one, while the effective getter already returns the
    // parked pause text.
    EXPECT_EQ(receiver.published().lastAction, "None");
    EXPECT_EQ(receiver.effectiveLastAction(), kPaused);
    EXPECT_EQ(receiver.bluetooth.connectedCentrals.count(central), 1u);
    // Only image packets are dropped. The queued control packet survives, as do the connected
    // central and the advertising, so the phone need not reconnect after the pause.
    EXPECT_EQ(receiver.bluetooth.outgoingBLEControlPackets.size(), 1u);
    EXPECT_TRUE(h.peripheral().isAdvertising());

    h.menus.close(1);
    h.queue.runUntilIdle();
    EXPECT_EQ(receiver.published().lastAction, kPaused);
}

}  // namespace
}  // namespace zovovazi::testing
