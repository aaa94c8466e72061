/*
 * Checks how the receiver finds out which slide is shown, using fakes for windows, accessibility
 * elements, scripts and menus. One group of tests reads window titles, frames and element trees,
 * another runs the Keynote and PowerPoint scripts, and the last two decide whether the front
 * window is a presentation. The fixture's helpers change the fakes in the harness, and the
 * receiver reads them on its next query, so a test sets the scene first and then asks. State set
 * earlier in a test stays until it is replaced or cleared.
 */
#include <gtest/gtest.h>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

// Keys the fake windows and the focused elements alike, and is the default process of app(), so
// the three describe one application.
constexpr std::int32_t kFrontPid = 100;

std::shared_ptr<FakeElement> element(std::map<ElementText, std::string> texts,
                                     std::vector<std::shared_ptr<FakeElement>> children = {}) {
    return std::make_shared<FakeElement>(std::move(texts), std::move(children));
}

// A chain of empty elements with the counter in the element at the given depth (the window is depth 0).
std::shared_ptr<FakeElement> counterAtDepth(int depth) {
    // Built from the bottom up: the counter's element comes first and each pass wraps it in one
    // more parent. With depth 0 the loop does not run and the window itself holds the counter.
    auto node = element({{ElementText::value, "Slide 2 of 9"}});
    for (int level = depth; level > 0; --level) {
        node = element({}, {node});
    }
    return node;
}

class SlideStateProbesTest : public ::testing::Test {
  protected:
    RunningApplication app(const char* bundle, const char* name = "App", std::int32_t pid = kFrontPid) {
        return RunningApplication{pid, std::string(bundle), std::string(name), false};
    }
    // Replaces the window of the front process, so a test can call it once per case.
    void showWindow(std::string title, Rect frame = {0, 0, 800, 600}, bool fullScreen = false) {
        h.workspace.windows[kFrontPid] = ApplicationWindow{std::move(title), fullScreen, frame};
    }
    // Makes the application run without bringing it to the front, which is what the script probes
    // need.
    void run(const RunningApplication& application) { h.workspace.running.push_back(application); }

    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
};

TEST_F(SlideStateProbesTest, WindowReadsNeedTheAccessibilityPermission) {
    // The title says 3 of 12 and the element 2 of 9, so each result shows which source it was read
    // from.
    h.workspace.screens = {{0, 0, 1440, 900}};
    showWindow("Deck - Slide 3 of 12", {0, 0, 1440, 900}, true);
    h.accessibilityTree.focusedWindows[kFrontPid] = counterAtDepth(0);
    EXPECT_EQ(receiver.readFrontWindowTitle(kFrontPid), "Deck - Slide 3 of 12");
    EXPECT_TRUE(receiver.isProcessShowingFullScreenWindow(kFrontPid));
    EXPECT_EQ(receiver.queryAccessibilitySlideState(kFrontPid), (SlideCounter{2, 9, true}));
    // A process without a window gives an empty title.
    EXPECT_EQ(receiver.readFrontWindowTitle(kFrontPid + 1), "");

    // Window and element are still there; without the permission each read falls back to its empty
    // answer.
    receiver.setAccessibilityPermission(false, true);
    EXPECT_EQ(receiver.readFrontWindowTitle(kFrontPid), "");
    EXPECT_FALSE(receiver.isProcessShowingFullScreenWindow(kFrontPid));
    EXPECT_EQ(receiver.queryAccessibilitySlideState(kFrontPid), std::nullopt);

    // While a menu is open the parked value counts.
    h.menus.open(1);
    receiver.setAccessibilityPermission(true, false);
    EXPECT_EQ(receiver.readFrontWindowTitle(kFrontPid), "Deck - Slide 3 of 12");
}

TEST_F(SlideStateProbesTest, FullScreenIsTheStateOrAWindowCoveringAScreen) {
    struct Case {
        std::vector<Rect> screens;
        Rect frame;
        bool fullScreenState;
        bool expected;
    };
    // The frame may differ a little from the screen: 1438 by 902 passes for 1440 by 900, but a
    // width of 1437, three short, does not. Any screen of the list can be the one covered, as the
    // second one is in the third case. The full-screen state counts even for a 300 by 200 window,
    // yet not when there is no screen.
    const Case cases[] = {
        {{{0, 0, 1440, 900}}, {0, 0, 1440, 900}, false, true},
        {{{0, 0, 1440, 900}}, {5, 3, 1438, 902}, false, true},
        {{{0, 0, 1280, 800}, {1280, 0, 1440, 900}}, {1280, 0, 1441, 899}, false, true},
        {{{0, 0, 1440, 900}}, {0, 0, 1437, 900}, false, false},
        {{{0, 0, 500, 900}}, {0, 0, 500, 900}, false, false},  // too narrow to be a slide show
        {{{0, 0, 1440, 900}}, {0, 0, 300, 200}, true, true},
        {{}, {0, 0, 1440, 900}, true, false},  // no screen at all
    };
    for (const Case& c : cases) {
        h.workspace.screens = c.screens;
        showWindow("Doc", c.frame, c.fullScreenState);
        EXPECT_EQ(receiver.isProcessShowingFullScreenWindow(kFrontPid), c.expected)
            << c.frame.width << "x" << c.frame.height;
    }
    // A screen alone is not enough: a process without a window shows nothing full screen.
    h.workspace.windows.clear();
    h.workspace.screens = {{0, 0, 1440, 900}};
    EXPECT_FALSE(receiver.isProcessShowingFullScreenWindow(kFrontPid));
}

TEST_F(SlideStateProbesTest, ElementSearchIsBoundedInDepthAndCount) {
    // Replaces the focused window before each query, so no tree is left over from the call before.
    const auto found = [&](std::shared_ptr<FakeElement> window) {
        h.accessibilityTree.focusedWindows[kFrontPid] = std::move(window);
        return receiver.queryAccessibilitySlideState(kFrontPid).has_value();
    };
    // The window is depth 0, so 14 levels are read and an element at depth 14 is out of reach.
    EXPECT_TRUE(found(counterAtDepth(13)));
    EXPECT_FALSE(found(counterAtDepth(14)));

    // The window and 448 empty elements leave room for one more.
    const auto wideWindow = [](int emptyChildren) {
        std::vector<std::shared_ptr<FakeElement>> children(emptyChildren);
        for (auto& child : children) {
            child = element({{ElementText::title, "nothing here"}});
        }
        // The counter goes last, so the search has to visit each of the other elements before it.
        children.push_back(element({{ElementText::help, "Page 1 of 3"}}));
        return element({}, children);
    };
    // The window, 448 fillers and the counter make 450 elements, the most that are visited. One
    // more filler makes the counter the 451st, and it is not found.
    EXPECT_TRUE(found(wideWindow(448)));
    EXPECT_FALSE(found(wideWindow(449)));

    // Attributes in order, each element before its children, children in order; the first counter wins.
    h.accessibilityTree.focusedWindows[kFrontPid] =
        element({{ElementText::help, "Slide 4 of 9"}, {ElementText::description, "Slide 5 of 9"}},
                {element({{ElementText::title, "Slide 6 of 9"}})});
    // The description is read before the help text, so 5 wins over 4, and the child's 6 is not
    // reached.
    EXPECT_EQ(receiver.queryAccessibilitySlideState(kFrontPid), (SlideCounter{5, 9, true}));
    h.accessibilityTree.focusedWindows[kFrontPid] =
        element({{ElementText::title, "Slide 0 of 9"}},
                {element({}, {element({{ElementText::value, "3 of 20 slides"}})}),
                 element({{ElementText::title, "Slide 8 of 9"}})});
    // Slide 0 is not a valid counter, so the search goes on. It finishes the first child's
    // subtree, where it finds 3 of 20, before it gets to the second child's 8 of 9.
    EXPECT_EQ(receiver.queryAccessibilitySlideState(kFrontPid), (SlideCounter{3, 20, true}));

    h.accessibilityTree.focusedWindows.clear();
    EXPECT_EQ(receiver.queryAccessibilitySlideState(kFrontPid), std::nullopt);
}

TEST_F(SlideStateProbesTest, ScriptsRunOnlyWhileTheirApplicationRunsAndAreCompiledOnce) {
    // A reference to the fake that the receiver talks to, so later changes to its result apply to
    // the next query.
    FakeScriptedApplication& keynote = h.scripts.application("Keynote");
    // The reply carries slide, total, title and notes, separated by "|||".
    keynote.result = ScriptResult::success("3|||12|||Quarterly|||Speaker text");
    EXPECT_EQ(receiver.queryKeynoteSlideState(), std::nullopt);
    // Keynote is not in the running list yet, so its script is not even compiled.
    EXPECT_EQ(keynote.compileCount, 0);

    run(app("com.apple.iWork.Keynote", "Keynote", 200));
    // The notes come before the title here, the reverse of their order in the reply.
    const SlideProbeResult expected{3, 12, "Speaker text", "Quarterly"};
    EXPECT_EQ(receiver.queryKeynoteSlideState(), expected);
    EXPECT_EQ(receiver.queryKeynoteSlideState(), expected);
    // The second query runs the script compiled by the first: one compilation, two executions.
    EXPECT_EQ(keynote.compileCount, 1);
    EXPECT_EQ(keynote.executeCount, 2);
    EXPECT_NE(keynote.lastSource.find("presenter notes of current slide"), std::string::npos);

    // A script that does not compile is tried again on the next call.
    FakeScriptedApplication& powerPoint = h.scripts.application("Microsoft PowerPoint");
    powerPoint.compiles = false;
    // Nothing follows the last separator, so the notes are empty and the slide still counts.
    powerPoint.result = ScriptResult::success("2|||5|||Plan|||");
    run(app("com.microsoft.Powerpoint", "Microsoft PowerPoint", 300));
    EXPECT_EQ(receiver.queryPowerPointSlideState(), std::nullopt);
    powerPoint.compiles = true;
    EXPECT_EQ(receiver.queryPowerPointSlideState(), (SlideProbeResult{2, 5, "", "Plan"}));
    // The failed attempt is counted too: one failure and one success.
    EXPECT_EQ(powerPoint.compileCount, 2);
    EXPECT_NE(powerPoint.lastSource.find("Notes Placeholder"), std::string::npos);

    // No usable document: the empty reply, or a reply without a total.
    keynote.result = ScriptResult::success("");
    EXPECT_EQ(receiver.queryKeynoteSlideState(), std::nullopt);
    // The script succeeds without returning any text, which also means no document.
    keynote.result = ScriptResult::success(std::nullopt);
    EXPECT_EQ(receiver.queryKeynoteSlideState(), std::nullopt);
}

TEST_F(SlideStateProbesTest, RefusedAutomationRecordsTheApplicationUntilItsNextSuccess) {
    // The identifiers are in lower case here and in mixed case in the test before; both have to
    // match.
    run(app("com.apple.iwork.keynote", "Keynote", 200));
    run(app("com.microsoft.powerpoint", "Microsoft PowerPoint", 300));
    FakeScriptedApplication& keynote = h.scripts.application("Keynote");
    FakeScriptedApplication& powerPoint = h.scripts.application("Microsoft PowerPoint");
    powerPoint.result = ScriptResult::success("1|||3|||Plan|||");

    // That the application is not running is an ordinary failure, not a refusal, so no name is
    // recorded.
    keynote.result = ScriptResult::failure(kScriptErrorApplicationNotRunning);
    EXPECT_EQ(receiver.queryKeynoteSlideState(), std::nullopt);
    EXPECT_EQ(receiver.effectiveAutomationDeniedAppName(), "");

    keynote.result = ScriptResult::failure(kScriptErrorAutomationNotPermitted);
    EXPECT_EQ(receiver.queryKeynoteSlideState(), std::nullopt);
    EXPECT_EQ(receiver.effectiveAutomationDeniedAppName(), "Keynote");
    // Another application's success leaves it.
    EXPECT_TRUE(receiver.queryPowerPointSlideState().has_value());
    EXPECT_EQ(receiver.effectiveAutomationDeniedAppName(), "Keynote");
    // A success that brings no document still clears it.
    keynote.result = ScriptResult::success("");
    EXPECT_EQ(receiver.queryKeynoteSlideState(), std::nullopt);
    EXPECT_EQ(receiver.effectiveAutomationDeniedAppName(), "");

    // A consent still to be given is recorded like a refusal.
    powerPoint.result = ScriptResult::failure(kScriptErrorAutomationNeedsConsent);
    EXPECT_EQ(receiver.queryPowerPointSlideState(), std::nullopt);
    EXPECT_EQ(receiver.effectiveAutomationDeniedAppName(), "Microsoft PowerPoint");
}

TEST_F(SlideStateProbesTest, ClassificationByIdentifierTitleAndFullScreenViewer) {
    h.workspace.screens = {{0, 0, 1440, 900}};
    struct Case {
        const char* bundle;
        const char* title;
        Rect frame;
        std::optional<std::string> name;
    };
    // Same screen, two frames: the first leaves most of it free, the second covers it exactly.
    const Rect window{100, 100, 800, 600};
    const Rect covering{0, 0, 1440, 900};
    // An identifier of a slide application is enough, even with an empty title. For a browser the
    // title decides, and PowerPoint goes before Keynote when both words occur. A PDF viewer counts
    // only while its window covers the screen, and only if its identifier is a known one: Evince
    // is not.
    const Case cases[] = {
        {"com.microsoft.PowerPoint", "", window, "PowerPoint"},
        {"com.apple.iWork.Keynote", "Untitled", window, "Keynote"},
        {"org.libreoffice.script", "", window, "LibreOffice Impress"},
        {"org.openoffice.script", "", window, "LibreOffice Impress"},
        {"io.pitch.pitch-macos", "", window, "Pitch"},
        {"com.unsignedinteger.deckset-paddle", "", window, "Deckset"},
        {"org.mozilla.firefox", "Roadmap - Google Slides - Mozilla Firefox", window, "Google Slides"},
        {"org.mozilla.firefox", "Keynote Tips - PowerPoint Online", window, "PowerPoint"},
        {"org.chromium.Chromium", "Launch | Canva", window, "Canva"},
        {"org.chromium.Chromium", "Tips for Keynote", window, "Keynote"},
        {"org.chromium.Chromium", "Pitch deck", window, "Pitch"},
        {"org.chromium.Chromium", "Prezi Next", window, "Prezi"},
        {"org.chromium.Chromium", "Talk - Speaker Deck", window, "Web Slides"},
        {"org.chromium.Chromium", "SlideShare: Talk", window, "Web Slides"},
        {"org.chromium.Chromium", "News", window, std::nullopt},
        {"com.apple.Preview", "Talk.pdf", covering, "PDF Slideshow"},
        {"com.apple.Preview", "Talk.pdf", window, std::nullopt},
        {"com.adobe.Reader", "Talk.pdf", covering, "PDF Slideshow"},
        {"com.adobe.Acrobat.Pro", "Talk.pdf", covering, "PDF Slideshow"},
        {"net.sourceforge.skim-app.skim", "Talk.pdf", covering, "PDF Slideshow"},
        {"org.gnome.Evince", "Talk.pdf", covering, std::nullopt},
    };
    for (const Case& c : cases) {
        showWindow(c.title, c.frame);
        const PresentationWindowInfo info = receiver.inspectFrontmostPresentationWindow(app(c.bundle));
        EXPECT_EQ(info.slideAppOverride, c.name) << c.bundle << " " << c.title;
        EXPECT_EQ(info.isSlidePresentation, c.name.has_value()) << c.bundle << " " << c.title;
    }

    // A counter in the title does not make a window a presentation. The result holds the title
    // twice: in lower case with "[2/15]" removed, which leaves two spaces, and unchanged.
    showWindow("Q3 Review [2/15] - Google Chrome");
    EXPECT_EQ(receiver.inspectFrontmostPresentationWindow(app("com.google.Chrome")),
              (PresentationWindowInfo{std::nullopt, false, "q3 review  - google chrome",
                                      "Q3 Review [2/15] - Google Chrome"}));
    // With neither identifier nor name only the title is left to judge by, and it matches nothing.
    const RunningApplication withoutIdentifier{kFrontPid, std::nullopt, std::nullopt, false};
    EXPECT_EQ(receiver.inspectFrontmostPresentationWindow(withoutIdentifier).isSlidePresentation, false);
}

TEST_F(SlideStateProbesTest, QuickTestFollowsModeFrontApplicationThenTheLastPoll) {
    const auto frontIs = [&](const char* bundle, const char* title) {
        h.workspace.frontmost = app(bundle);
        showWindow(title);
    };
    frontIs("com.apple.finder", "Documents");
    // Stands in for the result of the last poll, which decides when the front application itself
    // is no presentation.
    receiver.poll.isSlidePresentationDetected = false;
    EXPECT_FALSE(receiver.isFrontmostSlidePresentation());
    receiver.poll.isSlidePresentationDetected = true;
    EXPECT_TRUE(receiver.isFrontmostSlidePresentation());

    // Cleared so that a positive answer can come from the front window alone.
    receiver.poll.isSlidePresentationDetected = false;
    frontIs("org.mozilla.firefox", "Roadmap - Google Slides");
    EXPECT_TRUE(receiver.isFrontmostSlidePresentation());
    // This application's own windows never count, whatever their title.
    frontIs("net.zovovazi.mac", "Keynote");
    EXPECT_FALSE(receiver.isFrontmostSlidePresentation());
    frontIs("com.zovovazi.mac", "Keynote");
    EXPECT_FALSE(receiver.isFrontmostSlidePresentation());
    // With no application in front and a negative last poll, nothing is left to say yes.
    h.workspace.frontmost.reset();
    EXPECT_FALSE(receiver.isFrontmostSlidePresentation());

    // With the space-bar mode every application steps slides.
    frontIs("com.apple.finder", "Documents");
    receiver.setSelectedMode(MacPresentationMode::spacebarMode);
    EXPECT_TRUE(receiver.isFrontmostSlidePresentation());
    // Leaving the space-bar mode brings back the test of application and last poll, and both say
    // no.
    receiver.setSelectedMode(MacPresentationMode::pdfAndDocs);
    EXPECT_FALSE(receiver.isFrontmostSlidePresentation());
}

}  // namespace
}  // namespace zovovazi::testing
