// The logind and X screen-saver implementations of the session services, against python-dbusmock's logind
// template on a private bus and a private Xvfb server.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ActivityService.h"
#include "platform/linux/LinuxSessionEvents.h"
#include "platform/linux/LinuxSessionQuery.h"
#include "platform/linux/LogindActivityService.h"
#include "platform/linux/LogindClient.h"
#include "platform/qt/QtMainQueue.h"
#include "tests/support/LogindMock.h"
#include "tests/support/ScreenSaverDisplay.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi {
namespace {

using testing::kLogindEventTimeoutMilliseconds;
using testing::LogindSessionTest;
using testing::PrivateBus;
using testing::ScreenSaverDisplay;
using testing::TemporaryDirectory;

constexpr std::string_view kReason = "Zovovazi Real-Time Stage Overlay & Remote Control";

class LinuxSessionTest : public LogindSessionTest {};

// A missing argument leaves its key out of the dictionary, which is not the same as a false value:
// the expectations tell an unknown state from a known one.
SessionDictionary dictionary(std::optional<bool> locked, std::optional<bool> onConsole) {
    SessionDictionary result;
    if (locked) {
        result.emplace(kSessionScreenIsLockedKey, *locked);
    }
    if (onConsole) {
        result.emplace(kSessionOnConsoleKey, *onConsole);
    }
    return result;
}

TEST_F(LinuxSessionTest, QueryReadsLockAndConsoleFromTheSessionAndSleepFromTheScreenSaver) {
    ScreenSaverDisplay display;
    ASSERT_TRUE(display.isReady());
    LogindClient client(logind.address());
    std::optional<std::string> frontmost = "org.example.Editor";
    // The lambda reads frontmost by reference, so the test can change the answer later without
    // building a new query.
    LinuxSessionQuery query(
        client, [&] { return frontmost; }, display.name());

    struct Case {
        const char* name;
        QVariant lockedHint;
        QVariant active;
        SessionDictionary expected;
    };
    // A LockedHint of the wrong type drops the lock key alone and is not taken for false; the
    // console key is still filled from Active.
    const Case cases[] = {
        {"unlocked on console", false, true, dictionary(false, true)},
        {"locked on console", true, true, dictionary(true, true)},
        {"switched away", false, false, dictionary(false, false)},
        {"lock state not a Boolean", QStringLiteral("yes"), true, dictionary(std::nullopt, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(logind.updateSession(QStringLiteral("c1"), {{QStringLiteral("LockedHint"), c.lockedHint},
                                                                {QStringLiteral("Active"), c.active}}));
        const SessionSnapshot snapshot = query.currentSession();
        EXPECT_EQ(snapshot.sessionDictionary, c.expected);
        EXPECT_FALSE(snapshot.displayAsleep);
        EXPECT_EQ(snapshot.frontmostApplicationIdentifier, frontmost);
    }

    // The screen saver's state comes by its notifications, which reach the query's connection on their own.
    display.setScreenSaver(true);
    // Waiting runs the event loop, which delivers the notification, and asks again until the state
    // has changed. A single read right after the switch could still see the old state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return query.currentSession().displayAsleep; },
                                kLogindEventTimeoutMilliseconds));
    display.setScreenSaver(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !query.currentSession().displayAsleep; },
                                kLogindEventTimeoutMilliseconds));

    frontmost.reset();
    EXPECT_EQ(query.currentSession().frontmostApplicationIdentifier, std::nullopt);
}

TEST_F(LinuxSessionTest, SessionIsTheNamedOneElseTheAutoSession) {
    // The two sessions differ in both fields: c2 is locked and active, auto is neither. The state
    // that comes back therefore tells which session was read. c9 is never added, so naming it must
    // lead to auto.
    ASSERT_TRUE(logind.addSession(QStringLiteral("c2"), true));
    ASSERT_TRUE(logind.updateSession(QStringLiteral("c2"), {{QStringLiteral("LockedHint"), true}}));
    ASSERT_TRUE(logind.addSession(QStringLiteral("auto"), false));

    struct Case {
        const char* name;
        std::optional<QByteArray> sessionId;
        LogindClient::SessionState expected;
    };
    const Case cases[] = {
        {"named session", QByteArray("c2"), {true, true}},
        {"no session named", std::nullopt, {false, false}},
        {"named session gone", QByteArray("c9"), {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is built after the environment is set, so it sees this case's session name
        // however early it reads it.
        if (c.sessionId) {
            qputenv("XDG_SESSION_ID", *c.sessionId);
        } else {
            qunsetenv("XDG_SESSION_ID");
        }
        LogindClient client(logind.address());
        const auto state = client.sessionState();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->lockedHint, c.expected.lockedHint);
        EXPECT_EQ(state->active, c.expected.active);
    }
}

TEST_F(LinuxSessionTest, EventsPauseAndResumeOnLockSleepSessionSwitchAndScreenSaver) {
    ScreenSaverDisplay display;
    ASSERT_TRUE(display.isReady());
    ASSERT_TRUE(logind.addSession(QStringLiteral("c2"), false));
    // Declared before source, so that it outlives the handler that appends to it: locals are
    // destroyed in reverse order.
    std::vector<SessionEvent> events;
    QtMainQueue mainQueue;
    LogindClient client(logind.address());
    LinuxSessionEvents source(client, mainQueue, display.name());
    source.start([&](SessionEvent event) { events.push_back(event); });

    // Another session's lock is not ours: had it come through, the first step would see two events.
    ASSERT_TRUE(logind.callSession(QStringLiteral("c2"), QStringLiteral("Lock")));

    const auto c1 = QStringLiteral("c1");
    const auto setProperty = [&](const char* name, bool value) {
        return logind.updateSession(c1, {{QString::fromLatin1(name), value}});
    };
    // Returns true to fit the bool of a step; a screen saver that fails to switch shows up as a
    // missing event.
    const auto setScreenSaver = [&](bool active) {
        display.setScreenSaver(active);
        return true;
    };
    struct Step {
        const char* name;
        std::function<bool()> act;
        SessionEvent expected;
    };
    // Each pause is followed by the resume that undoes it, so the next pair starts from an
    // unlocked, active, awake session with no screen saver.
    const Step steps[] = {
        {"Lock", [&] { return logind.callSession(c1, QStringLiteral("Lock")); }, SessionEvent::pause},
        {"Unlock", [&] { return logind.callSession(c1, QStringLiteral("Unlock")); }, SessionEvent::resume},
        {"LockedHint true", [&] { return setProperty("LockedHint", true); }, SessionEvent::pause},
        {"LockedHint false", [&] { return setProperty("LockedHint", false); }, SessionEvent::resume},
        {"session switched away", [&] { return setProperty("Active", false); }, SessionEvent::pause},
        {"session active again", [&] { return setProperty("Active", true); }, SessionEvent::resume},
        {"going to sleep", [&] { return logind.emitPrepareForSleep(true); }, SessionEvent::pause},
        {"woken up", [&] { return logind.emitPrepareForSleep(false); }, SessionEvent::resume},
        {"screen saver started", [&] { return setScreenSaver(true); }, SessionEvent::pause},
        {"screen saver stopped", [&] { return setScreenSaver(false); }, SessionEvent::resume},
    };
    std::size_t expectedCount = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.act());
        ++expectedCount;
        // The wait accepts more events than expected, so that a surplus fails in the exact check
        // below instead of here. After "LockedHint true", the third step, there must be three
        // events and not four. The count is cumulative, so a late duplicate is caught by the next
        // step.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return events.size() >= expectedCount; }, kLogindEventTimeoutMilliseconds));
        ASSERT_EQ(events.size(), expectedCount);
        EXPECT_EQ(events.back(), step.expected);
    }
}

TEST_F(LinuxSessionTest, IdleInhibitorIsHeldWhileTheTokenLives) {
    LogindClient client(logind.address());
    LogindActivityService activities(client);

    auto token = activities.beginActivity(kActivityUserInteractive, kReason);
    // The request travels over the bus, so the inhibitor is waited for. The assertion also guards
    // front() below, which needs an entry in the list.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logind.inhibitors().size() == 1; }, kLogindEventTimeoutMilliseconds));
    const auto held = logind.inhibitors().front();
    EXPECT_EQ(held.what, QStringLiteral("idle"));
    EXPECT_EQ(held.who, QStringLiteral("Zovovazi Receiver"));
    // A string_view promises no terminating null, so its size is passed along.
    EXPECT_EQ(held.why, QString::fromUtf8(kReason.data(), static_cast<qsizetype>(kReason.size())));
    EXPECT_EQ(held.mode, QStringLiteral("block"));

    token.reset();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logind.inhibitors().empty(); }, kLogindEventTimeoutMilliseconds));
}

TEST_F(LinuxSessionTest, TokenEndedBeforeTheLockArrivesReleasesItOnArrival) {
    LogindClient client(logind.address());
    LogindActivityService activities(client);

    // The token ends in the same statement that creates it, before this test runs the event loop.
    activities.beginActivity(kActivityUserInteractive, kReason).reset();
    // Waiting for the call first gives the next check its meaning: the list of inhibitors is also
    // empty before any request has reached logind.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logind.inhibitCallCount() == 1; }, kLogindEventTimeoutMilliseconds));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logind.inhibitors().empty(); }, kLogindEventTimeoutMilliseconds));
}

TEST_F(LinuxSessionTest, ActivityThatAllowsIdleSleepTakesNoInhibitor) {
    LogindClient client(logind.address());
    LogindActivityService activities(client);

    // These option bits alone must not lead to an inhibitor. The token is kept to the end of the
    // test, so its absence cannot be put down to an early release.
    auto latencyOnly = activities.beginActivity(0xFF00000000, kReason);
    // Calls reach the bus in order: once the second request is held, the first one would have been seen.
    auto interactive = activities.beginActivity(kActivityUserInteractive, kReason);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logind.inhibitors().size() == 1; }, kLogindEventTimeoutMilliseconds));
    // Counts calls, not held locks, so an inhibitor taken and released again for the first
    // activity would also fail here, with 2 instead of 1.
    EXPECT_EQ(logind.inhibitCallCount(), 1);
}

// Without logind the services answer nothing and do nothing, quietly: no bus at all, or a bus without logind.
TEST(LinuxSessionWithoutLogindTest, ServicesAnswerNothing) {
    TemporaryDirectory directory;
    PrivateBus bus;
    const std::string emptyBus = bus.address();
    ASSERT_FALSE(emptyBus.empty());

    for (const std::string& address : {"unix:path=" + directory.path() + "/missing", emptyBus}) {
        SCOPED_TRACE(address);
        QtMainQueue mainQueue;
        LogindClient client(address);
        // The empty braces stand for no frontmost-application function, and the display name is
        // not that of a server: these two sources are missing along with logind.
        LinuxSessionQuery query(client, {}, "no display");
        const SessionSnapshot snapshot = query.currentSession();
        EXPECT_FALSE(snapshot.displayAsleep);
        // The whole dictionary is absent, unlike the case of an unknown lock state, where just one
        // key is left out.
        EXPECT_EQ(snapshot.sessionDictionary, std::nullopt);
        EXPECT_EQ(snapshot.frontmostApplicationIdentifier, std::nullopt);

        LinuxSessionEvents source(client, mainQueue, "no display");
        source.start([](SessionEvent) {});
        LogindActivityService activities(client);
        auto token = activities.beginActivity(kActivityUserInteractive, kReason);
        // A token is still handed out, so callers can hold and end it without asking whether
        // logind is there.
        EXPECT_NE(token, nullptr);
        // Lets events that are already queued arrive while the client and the services still
        // exist.
        QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace zovovazi
