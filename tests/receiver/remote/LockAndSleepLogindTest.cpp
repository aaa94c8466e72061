// The receiver on the logind session services, against python-dbusmock's logind template on a private bus.
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/linux/LinuxSessionEvents.h"
#include "platform/linux/LinuxSessionQuery.h"
#include "platform/linux/LogindActivityService.h"
#include "platform/linux/LogindClient.h"
#include "tests/support/LogindMock.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

constexpr char kPaused[] = "Paused (Mac Locked / Sleeping)";

// Pairs the receiver harness with the mocked login session of the base fixture. The receiver's
// queue and the bus run separately, so the test waits through settle for whatever has to cross the
// bus.
class LockAndSleepLogindTest : public LogindSessionTest {
  protected:
    // Runs the receiver's queue and the bus's events until the condition holds.
    bool settle(const std::function<bool()>& condition) {
        return QTest::qWaitFor(
            [&] {
                // Bus events may post work to the receiver's queue, so the queue is drained before
                // each check. Otherwise the condition could stay false although the signal has
                // already arrived.
                h.queue.runUntilIdle();
                return condition();
            },
            kLogindEventTimeoutMilliseconds);
    }

    bool holdsTheIdleInhibitor() {
        // Exactly one inhibitor is accepted, so a duplicate left over from an earlier pause fails
        // the check just as a missing one does.
        const auto held = logind.inhibitors();
        return held.size() == 1 && held.front().what == QStringLiteral("idle") &&
               held.front().why == QStringLiteral("Zovovazi Real-Time Stage Overlay & Remote Control");
    }

    ReceiverHarness h;
};

TEST_F(LockAndSleepLogindTest, LockPausesUnlockResumesAndTheInhibitorFollows) {
    // No X display: the screen never sleeps, so the session alone decides.
    LogindClient client(logind.address());
    LinuxSessionQuery query(
        client, []() -> std::optional<std::string> { return std::nullopt; }, "no display");
    LinuxSessionEvents events(client, h.queue, "no display");
    LogindActivityService activities(client);
    // The services are put in place before start(), so that the receiver starts on logind and not
    // on the harness's own fakes.
    h.sessionQueryService = &query;
    h.sessionEventService = &events;
    h.activityService = &activities;
    MacBluetoothReceiver& receiver = h.start();
    // The inhibitor must be seen before the lock. Otherwise the later check for an empty list
    // could pass because none had ever been taken.
    ASSERT_TRUE(settle([&] { return holdsTheIdleInhibitor(); }));

    const auto session = QStringLiteral("c1");
    ASSERT_TRUE(logind.callSession(session, QStringLiteral("Lock")));
    ASSERT_TRUE(settle([&] { return receiver.lock.isScreenLockedOrSleeping; }));
    EXPECT_EQ(receiver.published().lastAction, kPaused);
    EXPECT_TRUE(receiver.laserOverlay().isSuppressedForLockOrSleep);
    EXPECT_TRUE(receiver.isMacLockedOrInactive());
    // Releasing the inhibitor takes effect on the bus side, so this is waited for, while the
    // receiver's own state above is read directly.
    EXPECT_TRUE(settle([&] { return logind.inhibitors().empty(); }));

    ASSERT_TRUE(logind.callSession(session, QStringLiteral("Unlock")));
    ASSERT_TRUE(settle([&] { return !receiver.lock.isScreenLockedOrSleeping; }));
    EXPECT_FALSE(receiver.laserOverlay().isSuppressedForLockOrSleep);
    EXPECT_FALSE(receiver.isMacLockedOrInactive());
    EXPECT_TRUE(settle([&] { return holdsTheIdleInhibitor(); }));
}

}  // namespace
}  // namespace zovovazi::testing
