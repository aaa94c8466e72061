#include <gtest/gtest.h>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

struct SlideState {
    std::int64_t slide;
    std::int64_t total;
    std::string app;
    std::string notes;

    friend bool operator==(const SlideState&, const SlideState&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SlideState& s) {
        return out << s.slide << "/" << s.total << " " << s.app << " [" << s.notes << "]";
    }
};

RunningApplication application(std::int32_t pid, const char* bundle, const char* name) {
    return RunningApplication{pid, std::string(bundle), std::string(name), false};
}

std::shared_ptr<FakeElement> windowHolding(const char* text) {
    return std::make_shared<FakeElement>(std::map<ElementText, std::string>{},
                                         std::vector{std::make_shared<FakeElement>(
                                             std::map<ElementText, std::string>{{ElementText::value, text}},
                                             std::vector<std::shared_ptr<FakeElement>>{})});
}

// Polls driven by hand on the virtual clock; the 0.6 s timer is stopped unless a test needs it.
class PresentationPollerTest : public ::testing::Test {
  protected:
    void SetUp() override { receiver.poll.pollTimer.cancel(); }

    void bringToFront(const RunningApplication& app, std::string title) {
        h.workspace.frontmost = app;
        if (std::ranges::find(h.workspace.running, app) == h.workspace.running.end()) {
            h.workspace.running.push_back(app);
        }
        setTitle(app, std::move(title));
    }
    void setTitle(const RunningApplication& app, std::string title) {
        h.workspace.windows[app.processIdentifier] =
            ApplicationWindow{std::move(title), false, {0, 0, 800, 600}};
    }
    // An unforced poll once the given time has passed.
    bool pollAfter(double seconds) {
        h.clock.advance(seconds);
        return receiver.pollPresentationState(false);
    }
    SlideState published() const {
        const PublishedValues& values = receiver.published();
        return {values.currentSlide, values.totalSlides, values.activeAppName, values.currentSlideNotes};
    }
    SlideState effective() const {
        return {receiver.effectiveCurrentSlide(), receiver.effectiveTotalSlides(),
                receiver.effectiveActiveAppName(), receiver.effectiveCurrentSlideNotes()};
    }

    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
    // Beyond the 2.4 s in which an unchanged target is not probed again.
    static constexpr double kAfterSignatureWindow = 2.5;
};

TEST_F(PresentationPollerTest, KeynoteInFrontAnswersByScriptThenByTitle) {
    const RunningApplication keynote = application(100, "com.apple.iWork.Keynote", "Keynote");
    bringToFront(keynote, "Quarterly");
    FakeScriptedApplication& script = h.scripts.application("Keynote");
    script.result = ScriptResult::success("3|||12|||Quarterly|||Speaker text");

    EXPECT_TRUE(receiver.pollPresentationState(false));
    EXPECT_EQ(published(), (SlideState{3, 12, "Keynote", "Speaker text"}));
    EXPECT_EQ(receiver.poll.lastPresentationContextKey, "com.apple.iwork.keynote|Quarterly");
    EXPECT_TRUE(receiver.poll.isSlidePresentationDetected);

    // Without an answer from the script the title's counter counts, under the window's identity.
    script.result = ScriptResult::failure(kScriptErrorApplicationNotRunning);
    setTitle(keynote, "Quarterly - Slide 2 of 5");
    EXPECT_TRUE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{2, 5, "Keynote", ""}));
    EXPECT_EQ(receiver.poll.lastPresentationContextKey, "com.apple.iwork.keynote|quarterly -");

    // Nothing answers (the counter is out of range): still a slide presentation, and within the deck the
    // slide stays.
    setTitle(keynote, "Quarterly - Slide 9 of 5");
    EXPECT_FALSE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{2, 0, "Keynote", ""}));
    EXPECT_TRUE(receiver.poll.isSlidePresentationDetected);
}

TEST_F(PresentationPollerTest, BrowserDeckWithoutCountersKeepsItsSlideUntilTheDeckChanges) {
    const RunningApplication browser = application(200, "org.chromium.Chromium", "Chromium");
    bringToFront(browser, "Deck A - Google Slides");
    h.accessibilityTree.focusedWindows[200] = windowHolding("Slide 5 of 20");
    EXPECT_TRUE(pollAfter(0));
    EXPECT_EQ(published(), (SlideState{5, 20, "Google Slides", ""}));

    // The counter cannot be read any more: the same deck keeps its slide, without a total.
    h.accessibilityTree.focusedWindows.clear();
    EXPECT_FALSE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{5, 0, "Google Slides", ""}));

    // Another deck: the identity changes and the slide falls back to 1.
    setTitle(browser, "Deck B - Google Slides");
    EXPECT_FALSE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{1, 0, "Google Slides", ""}));
    EXPECT_EQ(receiver.poll.lastPresentationContextKey, "org.chromium.chromium|deck b - google slides");

    // A document that is no slide presentation goes back to slide 1 as soon as its counter is gone.
    const RunningApplication editor = application(300, "org.gnome.TextEditor", "Text Editor");
    bringToFront(editor, "notes.txt");
    h.accessibilityTree.focusedWindows[300] = windowHolding("Page 3 of 4");
    EXPECT_TRUE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{3, 4, "Text Editor", ""}));
    EXPECT_FALSE(receiver.poll.isSlidePresentationDetected);
    h.accessibilityTree.focusedWindows.clear();
    EXPECT_FALSE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{1, 0, "Text Editor", ""}));
}

TEST_F(PresentationPollerTest, ElementCountersNameWebSlidesUnlessTheNameSaysSlides) {
    struct Case {
        const char* name;
        const char* elementText;
        const char* expectedName;
        bool isSlide;
    };
    const Case cases[] = {
        {"Firefox", "3 of 20 slides", "Web Slides", true},
        {"Impress Remote", "Slide 3 of 20", "Impress Remote", true},
        {"My Slides Viewer", "Slide 3 of 20", "My Slides Viewer", true},
        {"Firefox", "Page 3 of 20", "Firefox", false},
    };
    std::int32_t pid = 400;
    for (const Case& c : cases) {
        bringToFront(application(++pid, "org.mozilla.firefox", c.name), "Talk");
        h.accessibilityTree.focusedWindows[pid] = windowHolding(c.elementText);
        EXPECT_TRUE(pollAfter(0)) << c.name;
        EXPECT_EQ(published(), (SlideState{3, 20, c.expectedName, ""})) << c.name;
        EXPECT_EQ(receiver.poll.isSlidePresentationDetected, c.isSlide) << c.name;
    }
}

TEST_F(PresentationPollerTest, BackgroundKeynoteAnswersButFinderIsNoSlidePresentation) {
    bringToFront(application(50, "com.apple.finder", "Finder"), "Documents");
    h.workspace.running.push_back(application(60, "com.apple.iWork.Keynote", "Keynote"));
    h.scripts.application("Keynote").result = ScriptResult::success("4|||10|||Talk|||Notes");

    EXPECT_TRUE(pollAfter(0));
    EXPECT_EQ(published(), (SlideState{4, 10, "Keynote", "Notes"}));
    EXPECT_FALSE(receiver.poll.isSlidePresentationDetected);
    EXPECT_EQ(receiver.poll.lastPresentationContextKey, "com.apple.finder|Talk");
    EXPECT_FALSE(receiver.isFrontmostSlidePresentation());

    // A slide presentation in front whose slide cannot be read does not take the background answer.
    const int runs = h.scripts.application("Keynote").executeCount;
    bringToFront(application(70, "org.mozilla.firefox", "Firefox"), "Roadmap - Google Slides");
    EXPECT_FALSE(pollAfter(0));
    EXPECT_EQ(h.scripts.application("Keynote").executeCount, runs);
    EXPECT_EQ(published(), (SlideState{1, 0, "Google Slides", ""}));
}

TEST_F(PresentationPollerTest, LaserUseAndAnUnchangedTargetSkipTheProbes) {
    bringToFront(application(70, "org.chromium.Chromium", "Chromium"), "Deck - Slide 3 of 12");
    receiver.commands.lastLaserPacketTime = h.clock.uptime() - 0.3;
    EXPECT_FALSE(pollAfter(0));
    EXPECT_EQ(h.workspace.frontWindowReads, 0);
    EXPECT_EQ(published().slide, 1);

    // A forced run probes all the same.
    EXPECT_TRUE(receiver.pollPresentationState(true));
    EXPECT_EQ(published(), (SlideState{3, 12, "Chromium", ""}));

    // The verdict changed since that probe, so the next run probes again; then the target is unchanged
    // and is left alone for 2.4 s.
    setTitle(*h.workspace.frontmost, "Deck - Slide 4 of 12");
    EXPECT_TRUE(pollAfter(1.0));
    EXPECT_EQ(published().slide, 4);
    setTitle(*h.workspace.frontmost, "Deck - Slide 5 of 12");
    const int reads = h.workspace.frontWindowReads;
    EXPECT_TRUE(pollAfter(1.0));  // the detected flag, not a fresh reading
    EXPECT_TRUE(pollAfter(1.3));
    EXPECT_EQ(h.workspace.frontWindowReads, reads);
    EXPECT_EQ(published().slide, 4);
    EXPECT_TRUE(pollAfter(0.2));
    EXPECT_EQ(published().slide, 5);
}

// A forced run counts as the probe of its target: the unforced runs after it leave the unchanged target
// alone for 2.4 s, as a slide step's read-back is followed by the next step's poll.
TEST_F(PresentationPollerTest, ForcedRunNotesItsProbeForTheUnforcedRunsAfterIt) {
    bringToFront(application(75, "org.chromium.Chromium", "Chromium"), "Deck - Slide 3 of 12");
    EXPECT_TRUE(pollAfter(0));
    EXPECT_TRUE(pollAfter(kAfterSignatureWindow));
    const int reads = h.workspace.frontWindowReads;
    h.clock.advance(kAfterSignatureWindow);
    EXPECT_TRUE(receiver.pollPresentationState(true));
    EXPECT_EQ(h.workspace.frontWindowReads, reads + 1);
    EXPECT_TRUE(pollAfter(1.0));
    EXPECT_TRUE(pollAfter(1.3));
    EXPECT_EQ(h.workspace.frontWindowReads, reads + 1);
}

TEST_F(PresentationPollerTest, TargetOutlivesExcludedFrontApplicationsUntilItEnds) {
    const RunningApplication deck = application(80, "org.chromium.Chromium", "Chromium");
    bringToFront(deck, "Deck - Slide 3 of 12");
    EXPECT_TRUE(pollAfter(0));

    for (const char* excluded : {"com.apple.Spotlight", "com.apple.controlcenter",
                                 "com.apple.notificationcenterui", "net.zovovazi.mac", "com.zovovazi.mac"}) {
        h.workspace.frontmost = application(5, excluded, "System");
        setTitle(deck, std::string("Deck - Slide 4 of 12 ") + excluded);
        EXPECT_TRUE(pollAfter(kAfterSignatureWindow)) << excluded;
        EXPECT_EQ(published(), (SlideState{4, 12, "Chromium", ""})) << excluded;
    }

    // The presentation ended: no target, no total, the name stays.
    h.workspace.running.front().isTerminated = true;
    EXPECT_FALSE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{1, 0, "Chromium", ""}));
    EXPECT_EQ(receiver.poll.lastPresentationContextKey, "|");

    // The exclusions compare exactly.
    bringToFront(application(6, "com.apple.spotlight", "Search"), "Search");
    EXPECT_FALSE(pollAfter(kAfterSignatureWindow));
    EXPECT_EQ(published(), (SlideState{1, 0, "Search", ""}));
    EXPECT_EQ(receiver.poll.lastTargetAppPID, 6);
}

TEST_F(PresentationPollerTest, TicksWhileAMenuIsOpenBecomeOnePollWhenItCloses) {
    receiver.startPresentationStatePolling();
    const RunningApplication deck = application(90, "org.chromium.Chromium", "Chromium");
    bringToFront(deck, "Deck - Slide 3 of 12");

    h.menus.open(1);
    h.queue.advance(1.3);
    EXPECT_EQ(h.workspace.frontWindowReads, 0);
    EXPECT_TRUE(receiver.menu.needsPostMenuPoll);

    // A poll of another cause parks its values; the lines read them meanwhile.
    receiver.pollPresentationState(true);
    EXPECT_EQ(published(), (SlideState{1, 0, "Presentation", ""}));
    EXPECT_EQ(effective(), (SlideState{3, 12, "Chromium", ""}));
    EXPECT_EQ(receiver.stateLine(), "STATE:3:12:Chromium:127.0.0.1:1");

    setTitle(deck, "Deck - Slide 4 of 12");
    h.menus.close(1);
    h.queue.runUntilIdle();
    EXPECT_FALSE(receiver.menu.needsPostMenuPoll);
    EXPECT_EQ(published(), (SlideState{4, 12, "Chromium", ""}));

    // Without a menu every tick polls.
    setTitle(deck, "Deck - Slide 5 of 12");
    h.queue.advance(kAfterSignatureWindow + 0.6);
    EXPECT_EQ(published().slide, 5);
}

TEST_F(PresentationPollerTest, DisabledOrLockedReceiverDoesNotProbe) {
    bringToFront(application(91, "org.chromium.Chromium", "Chromium"), "Deck - Slide 3 of 12");
    receiver.setReceiverEnabled(false);
    EXPECT_FALSE(receiver.pollPresentationState(true));

    h.reportLocked(true);
    receiver.setReceiverEnabled(true);  // enabling polls at once, but the machine is locked
    EXPECT_FALSE(receiver.pollPresentationState(true));
    EXPECT_EQ(h.workspace.frontWindowReads, 0);
    EXPECT_TRUE(receiver.laserOverlay().isSuppressedForLockOrSleep);

    h.reportLocked(false);
    EXPECT_TRUE(receiver.pollPresentationState(false));
    EXPECT_FALSE(receiver.laserOverlay().isSuppressedForLockOrSleep);
    EXPECT_EQ(published().slide, 3);
}

TEST_F(PresentationPollerTest, PermissionsAreReadAgainEveryFiveSecondsOrWhenForced) {
    bringToFront(application(92, "org.chromium.Chromium", "Chromium"), "Deck - Slide 3 of 12");
    const auto reads = [&] { return h.log.count("permissions.accessibility"); };
    std::size_t before = reads();
    pollAfter(0);
    EXPECT_EQ(reads(), before + 1);
    pollAfter(2.5);
    pollAfter(2.4);
    EXPECT_EQ(reads(), before + 1);
    h.permissions.screenCaptureAccess = false;
    h.permissions.accessibilityTrusted = false;
    pollAfter(0.2);
    EXPECT_EQ(reads(), before + 2);
    EXPECT_FALSE(receiver.effectiveHasScreenRecordingPermission());
    EXPECT_FALSE(receiver.effectiveHasAccessibilityPermission());
    EXPECT_FALSE(receiver.effectiveScreenSharingAvailable());

    before = reads();
    receiver.pollPresentationState(true);
    EXPECT_EQ(reads(), before + 1);
}

}  // namespace
}  // namespace zovovazi::testing
