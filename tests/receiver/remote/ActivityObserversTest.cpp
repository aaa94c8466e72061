#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/BleRig.h"

namespace zovovazi::testing {
namespace {

const RunningApplication kBrowser{300, std::string("org.mozilla.firefox"), std::string("Firefox"), false};
const RunningApplication kViewer{400, std::string("org.gnome.Evince"), std::string("Document Viewer"), false};
const RunningApplication kEditor{500, std::string("org.gnome.TextEditor"), std::string("Text Editor"), false};

// A receiver on the fakes with an admitted watch, the poll timer stopped and a browser deck in front whose
// title shows no counter. A forced poll always sends the watch the state lines; an unforced one sends them
// only when it reads something new, which a test arranges by bringing another application to the front.
class ObservedDesk {
  public:
    ObservedDesk() {
        receiver.poll.pollTimer.cancel();
        show(kBrowser, "Review - Google Slides");
        rig.subscribe(watch);
        setSlide(5);
        heard();
        idleTaskCount = h.queue.pendingTaskCount();
    }

    void show(const RunningApplication& application, std::string title) {
        h.workspace.frontmost = application;
        h.workspace.running = {application};
        h.workspace.windows[application.processIdentifier] = ApplicationWindow{std::move(title), false, {}};
    }
    void setSlide(std::int64_t slide) {
        receiver.setPresentationMetadata(slide, 0, std::nullopt, std::nullopt, true);
        receiver.pollPresentationState(true);
    }
    // Whether the watch got state lines since the last call.
    bool heard() { return !watch->takeLines().empty(); }
    // Lets the virtual clock run on by the seconds, then tells whether the watch got state lines meanwhile.
    bool heardWithin(double seconds) {
        h.queue.advance(seconds);
        return heard();
    }

    BleRig rig;
    ReceiverHarness& h = rig.h;
    MacBluetoothReceiver& receiver = rig.receiver;
    std::shared_ptr<FakeCentral> watch = rig.knownCentral("watch-1", "Ana's Watch");
    // The receiver's own timers (the silent update schedule): what is pending once no observer task is.
    std::size_t idleTaskCount = 0;
};

TEST(ActivityObserversTest, ActivationOfAnotherApplicationPollsAtOnceAndAgain220MillisecondsLater) {
    struct Case {
        const char* name;
        std::optional<RunningApplication> application;
        bool polls;
    };
    const Case cases[] = {
        {"own bundle", RunningApplication{1, std::string("net.zovovazi.mac"), std::nullopt, false}, false},
        {"other build", RunningApplication{2, std::string("com.zovovazi.mac"), std::nullopt, false}, false},
        {"document viewer", kViewer, true},
        {"no identifier", RunningApplication{3, std::nullopt, std::string("xterm"), false}, true},
        {"no application", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedDesk desk;
        desk.h.workspaceNotifications.activate(c.application);
        desk.h.queue.runUntilIdle();
        EXPECT_EQ(desk.heard(), c.polls);  // the forced poll

        // The unforced poll reads the viewer that came to the front meanwhile.
        desk.show(kViewer, "Manual.pdf");
        EXPECT_FALSE(desk.heardWithin(0.21));
        EXPECT_EQ(desk.heardWithin(0.02), c.polls);
        EXPECT_EQ(desk.receiver.published().activeAppName, c.polls ? "Document Viewer" : "Google Slides");
    }
}

TEST(ActivityObserversTest, SpaceChangePollsOnly180MillisecondsLater) {
    ObservedDesk desk;
    desk.h.workspaceNotifications.changeSpace();
    desk.h.queue.runUntilIdle();
    EXPECT_FALSE(desk.heardWithin(0.17));
    EXPECT_TRUE(desk.heardWithin(0.02));
    EXPECT_FALSE(desk.heardWithin(1));
}

TEST(ActivityObserversTest, SlideKeyReadsTheSlideBackOrMovesItWhenTheDeckGivesNoNumbers) {
    struct Case {
        const char* name;
        VirtualKeyCode key;
        std::string title;
        std::int64_t slideBefore;
        std::int64_t slideAfter;
        bool secondPoll;
    };
    const Case cases[] = {
        {"Right, numbers found", kKeyCodeRightArrow, "Review - Slide 3 of 10", 5, 3, true},
        {"Page Down, no numbers", kKeyCodePageDown, "Review - Google Slides", 3, 4, false},
        {"N, no numbers", kKeyCodeN, "Review - Google Slides", 3, 4, false},
        {"Left at 1", kKeyCodeLeftArrow, "Review - Google Slides", 1, 1, false},
        {"Delete", kKeyCodeDelete, "Review - Google Slides", 3, 2, false},
        {"Home", kKeyCodeHome, "Review - Google Slides", 5, 1, false},
        {"End, total unknown", kKeyCodeEnd, "Review - Google Slides", 5, 5, false},
        {"Escape", kKeyCodeEscape, "Review - Google Slides", 5, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedDesk desk;
        desk.setSlide(c.slideBefore);
        desk.show(kBrowser, c.title);
        desk.heard();
        desk.h.globalEvents.pressKey(c.key, 1000);
        desk.h.queue.runUntilIdle();
        EXPECT_FALSE(desk.heardWithin(0.11));
        EXPECT_EQ(desk.receiver.published().currentSlide, c.slideBefore);
        EXPECT_TRUE(desk.heardWithin(0.02));
        EXPECT_EQ(desk.receiver.published().currentSlide, c.slideAfter);

        // Only a poll that found numbers is followed by another one, 220 ms later.
        desk.show(kViewer, "Manual.pdf");
        EXPECT_FALSE(desk.heardWithin(0.2));
        EXPECT_EQ(desk.heardWithin(0.02), c.secondPoll);
    }
}

TEST(ActivityObserversTest, KeyOutsideASlideDeckIsReadBackTwiceAndOtherKeysAreIgnored) {
    ObservedDesk desk;
    desk.show(kViewer, "Manual.pdf");
    desk.setSlide(1);
    desk.heard();
    desk.h.globalEvents.pressKey(kKeyCodeDownArrow, 1000);
    EXPECT_TRUE(desk.heardWithin(0.13));
    desk.show(kBrowser, "Review - Google Slides");
    EXPECT_TRUE(desk.heardWithin(0.23));

    desk.h.globalEvents.pressKey(0, 1001);  // the A key
    desk.h.globalEvents.pressKey(kKeyCodeB, 1002);
    EXPECT_FALSE(desk.heardWithin(1));
    EXPECT_EQ(desk.h.queue.pendingTaskCount(), desk.idleTaskCount);
}

TEST(ActivityObserversTest, OptimisticSlideIsParkedWhileAMenuIsOpen) {
    ObservedDesk desk;
    desk.h.menus.open(1);
    desk.h.globalEvents.pressKey(kKeyCodeSpace, 1000);
    desk.h.queue.advance(0.13);
    EXPECT_EQ(desk.receiver.published().currentSlide, 5);
    EXPECT_EQ(desk.receiver.effectiveCurrentSlide(), 6);
}

TEST(ActivityObserversTest, MouseUpPollsTwiceUnlessAMenuIsOpen) {
    struct Case {
        const char* name;
        bool menuOpenFirst;
        bool menuOpenSecond;
    };
    const Case cases[] = {
        {"no menu", false, false},
        {"menu open throughout", true, true},
        {"menu closed in between", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedDesk desk;
        if (c.menuOpenFirst) {
            desk.h.menus.open(1);
        }
        desk.h.globalEvents.releaseMouse(1000);
        desk.show(kViewer, "Manual.pdf");
        EXPECT_FALSE(desk.heardWithin(0.13));
        EXPECT_EQ(desk.heardWithin(0.02), !c.menuOpenFirst);
        if (c.menuOpenFirst && !c.menuOpenSecond) {
            desk.h.menus.close(1);
            desk.heard();
        }
        desk.show(kEditor, "notes.txt");
        EXPECT_FALSE(desk.heardWithin(0.2));
        EXPECT_EQ(desk.heardWithin(0.03), !c.menuOpenSecond);
    }
}

// Whatever stops the receiver from working, before a task runs or while it sleeps, ends the task: no poll,
// no guessed slide. A press whose time the application noted as its own input is no slide key either.
TEST(ActivityObserversTest, TasksStopWhenPausedLockedGoneOrTheInputWasTheApplicationsOwn) {
    struct Case {
        const char* name;
        std::function<void(ObservedDesk&)> stop;
        bool beforeTheTaskRuns;
    };
    const auto pause = [](ObservedDesk& desk) { desk.receiver.setReceiverEnabled(false); };
    const auto lock = [](ObservedDesk& desk) { desk.h.reportLocked(true); };
    const auto ownInput = [](ObservedDesk& desk) { desk.h.ownInputTimes.note(1000); };
    const Case cases[] = {
        {"paused before", pause, true}, {"paused while sleeping", pause, false},
        {"locked before", lock, true},  {"locked while sleeping", lock, false},
        {"own input", ownInput, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedDesk desk;
        desk.h.globalEvents.pressKey(kKeyCodeRightArrow, 1000);
        desk.h.globalEvents.releaseMouse(1000);
        if (!c.beforeTheTaskRuns) {
            desk.h.queue.runUntilIdle();
        }
        c.stop(desk);
        desk.heard();
        desk.show(kViewer, "Manual.pdf");
        EXPECT_FALSE(desk.heardWithin(1));
        EXPECT_EQ(desk.receiver.effectiveCurrentSlide(), 5);
        EXPECT_EQ(desk.receiver.effectiveActiveAppName(), "Google Slides");
    }

    // A receiver that is gone leaves no task behind, and later events reach no handler.
    ObservedDesk desk;
    desk.h.globalEvents.pressKey(kKeyCodeRightArrow, 1000);
    desk.h.workspaceNotifications.activate(kViewer);
    desk.h.workspaceNotifications.changeSpace();
    desk.h.queue.runUntilIdle();
    desk.h.destroyReceiver();
    desk.h.queue.advance(1);
    desk.h.workspaceNotifications.activate(kBrowser);
    EXPECT_EQ(desk.h.globalEvents.installedCount(), 0u);
    EXPECT_EQ(desk.h.queue.pendingTaskCount(), 0u);
}

TEST(ActivityObserversTest, MonitorsAreKeptUnlessTheSystemRefusesThem) {
    ObservedDesk desk;
    EXPECT_NE(desk.receiver.commands.globalKeyMonitor, nullptr);
    EXPECT_NE(desk.receiver.commands.globalMouseMonitor, nullptr);

    ReceiverHarness refused;
    refused.globalEvents.refuses = true;
    MacBluetoothReceiver& receiver = refused.start();
    EXPECT_EQ(receiver.commands.globalKeyMonitor, nullptr);
    EXPECT_EQ(receiver.commands.globalMouseMonitor, nullptr);
}

}  // namespace
}  // namespace zovovazi::testing
