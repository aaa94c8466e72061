/*
 * Hands the receiver text lines as a phone on the local network would send them, and checks what
 * becomes of the test presentation, the published state and the lines sent back. A line goes
 * straight into the packet handler, so its direct effects are there when send() returns, while the
 * answers are collected from a UDP peer through a fence on the task queue. The stage window,
 * permissions and synthetic input are fakes, so a test can make a render fail or take away a
 * window's key status. Within a test the commands build on each other: the deck and its slide last
 * until it is closed.
 */
#include <gtest/gtest.h>

#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

using Lines = std::vector<std::string>;
using Calls = std::vector<FakeSyntheticInput::Call>;

constexpr const char* kPhoneChannel = "ip:127.0.0.2";

// A receiver without screen capture and a trusted phone on the LAN, which receives every state line.
class TestDeckCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { restart(); }

    // A new receiver and phone.
    void restart() {
        phone_.reset();
        h_ = std::make_unique<ReceiverHarness>();
        // Has to be set before start(). With capture denied the last field of a state line is 0
        // until a deck is visible, so a 1 there can be credited to the deck.
        h_->permissions.screenCaptureAccess = false;
        h_->start();
        phone_ = std::make_unique<UdpPeer>("127.0.0.2");
        ASSERT_TRUE(phone_->isOpen());
        // The stored decision has to be there before the HELLO, which then finds the phone
        // approved. The fence after it uses up the answers to the greeting, so the first
        // stateLines() of a test starts from nothing.
        receiver().approvalStore().setDecisionDirect("phone-1", "Ana", MacApprovalUserChoice::always);
        phone_->send(receiver().udpLocalPort(), "HELLO:phone-1:Ana");
        phone_->fence(h_->queue, receiver().udpLocalPort());
    }

    MacBluetoothReceiver& receiver() { return h_->receiver(); }
    // Runs the handler within the call and leaves out the socket; what the receiver puts on its
    // queue still waits for a fence or an advance().
    void send(const std::string& line) { receiver().handleIncomingWatchPacket(line, kPhoneChannel); }
    // The state lines that went out since the last call.
    Lines stateLines() {
        Lines lines;
        // Lines of other kinds are used up here as well, so a caller's back() is the newest state
        // line. Where a command may send none, the caller has to check empty() first.
        for (std::string& line : phone_->fence(h_->queue, receiver().udpLocalPort())) {
            if (line.starts_with("STATE:")) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }
    FakeTestStageWindow* window() { return h_->fakeTestStageWindows.last(); }

    // Declared before phone_ so that teardown destroys the phone first, in the same order as
    // restart().
    std::unique_ptr<ReceiverHarness> h_;
    std::unique_ptr<UdpPeer> phone_;
};

TEST_F(TestDeckCommandsTest, DeckCommandsOpenJumpAndCloseThePresentation) {
    struct Case {
        const char* argument;
        bool opens;
        bool pdf;
        int position;
        // The last state line sent, empty when none is.
        const char* lastState;
    };
    // Words are read without regard to case. A slide number may carry a sign and surrounding
    // blanks and is held to the ten slides: 42 gives 10, -5 gives 1. Text that is no whole number,
    // such as 7a, or that has too many digits for 64 bits is not clamped like 42: it opens nothing
    // and sends no state.
    const std::vector<Case> cases = {
        {"", true, false, 1, "STATE:1:10:Presentation:127.0.0.1:1"},
        {"SLIDES", true, false, 1, "STATE:1:10:Presentation:127.0.0.1:1"},
        {"ON", true, false, 1, "STATE:1:10:Presentation:127.0.0.1:1"},
        {"pdf", true, true, 1, "STATE:1:8:PDF Viewer:127.0.0.1:1"},
        {"Pdf", true, true, 1, "STATE:1:8:PDF Viewer:127.0.0.1:1"},
        {"slide:3", true, false, 3, "STATE:3:10:Presentation:127.0.0.1:1"},
        {"SLIDE:+4", true, false, 4, "STATE:4:10:Presentation:127.0.0.1:1"},
        {"SLIDE: \t7 ", true, false, 7, "STATE:7:10:Presentation:127.0.0.1:1"},
        {"SLIDE:42", true, false, 10, "STATE:10:10:Presentation:127.0.0.1:1"},
        {"SLIDE:-5", true, false, 1, "STATE:1:10:Presentation:127.0.0.1:1"},
        {"SLIDE:abc", false, false, 0, ""},
        {"SLIDE:", false, false, 0, ""},
        {"SLIDE:7a", false, false, 0, ""},
        {"SLIDE:99999999999999999999", false, false, 0, ""},
        // With no presentation, closing still polls.
        {"OFF", false, false, 0, "STATE:1:0:Presentation:127.0.0.1:0"},
        {"close", false, false, 0, "STATE:1:0:Presentation:127.0.0.1:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        restart();
        send(std::string("LASER:TEST_DECK:") + c.argument);
        // A new presentation changes before it shows: the next regular poll reads it.
        h_->queue.advance(0.6);
        const Lines lines = stateLines();
        EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.lastState);
        ASSERT_EQ(receiver().testDeckWindow != nullptr, c.opens);
        if (c.opens) {
            const MacTestPresentationWindow& deck = *receiver().testDeckWindow;
            EXPECT_TRUE(deck.isVisible());
            EXPECT_EQ(deck.isPdfMode(), c.pdf);
            EXPECT_EQ(c.pdf ? deck.pdfPageNumber() : deck.slideNumber(), c.position);
            EXPECT_FALSE(receiver().capture.cachedSlideJPEG.empty());
            send("LASER:TEST_DECK:0");
            EXPECT_EQ(receiver().testDeckWindow, nullptr);
            EXPECT_EQ(stateLines().back(),
                      std::string("STATE:1:0:") + (c.pdf ? "PDF Viewer" : "Presentation") + ":127.0.0.1:0");
        }
    }
}

TEST_F(TestDeckCommandsTest, StageImageReplacesTheCachedOneAndAFailedRenderKeepsIt) {
    send("LASER:TEST_DECK:");
    const Bytes first = receiver().capture.cachedSlideJPEG;
    ASSERT_FALSE(first.empty());

    window()->drawingSucceeds = false;
    send("LASER:TEST_DECK:SLIDE:5");
    EXPECT_EQ(receiver().testDeckWindow->slideNumber(), 5);
    EXPECT_EQ(receiver().capture.cachedSlideJPEG, first);

    // Keys reach the image through the state-change hook.
    window()->drawingSucceeds = true;
    // Another colour makes the next drawing differ in its bytes, which is how a replaced image is
    // told from a kept one.
    window()->stageColor = {0x20, 0x40, 0x60};
    receiver().testDeckWindow->handleVirtualKey(kKeyCodeRightArrow, 0);
    EXPECT_NE(receiver().capture.cachedSlideJPEG, first);
    EXPECT_EQ(stateLines().back(), "STATE:6:10:Presentation:127.0.0.1:1");

    // A hidden presentation keeps the image while it changes.
    const Bytes shown = receiver().capture.cachedSlideJPEG;
    window()->hide();
    window()->stageColor = {0x90, 0x10, 0x10};
    receiver().testDeckWindow->handleVirtualKey(kKeyCodeRightArrow, 0);
    EXPECT_EQ(receiver().capture.cachedSlideJPEG, shown);
}

TEST_F(TestDeckCommandsTest, PresentationClosedByItsButtonComesBackWithItsFieldsAndOffDropsIt) {
    send("LASER:TEST_DECK:");
    send("LASER:TEST_DECK:SLIDE:6");
    send("LASER:TELEM_PHASE:drag|Dragging");
    send("LASER:TEST_DECK:PDF");
    window()->hide();
    // Holding the deck lets the test check that the same object comes back. It also keeps the
    // object alive past OFF, so activeInstance() turning null there is the work of closing and not
    // of the destructor.
    const std::shared_ptr<MacTestPresentationWindow> deck = receiver().testDeckWindow;
    ASSERT_FALSE(deck->isVisible());

    send("LASER:TEST_DECK:PDF");
    EXPECT_EQ(receiver().testDeckWindow, deck);
    EXPECT_EQ(h_->fakeTestStageWindows.made.size(), 1u);
    EXPECT_TRUE(deck->isVisible());
    EXPECT_EQ(deck->slideNumber(), 6);
    EXPECT_EQ(deck->qaBanner(), "Dragging");

    send("LASER:TEST_DECK:OFF");
    EXPECT_EQ(receiver().testDeckWindow, nullptr);
    EXPECT_EQ(MacTestPresentationWindow::activeInstance(), nullptr);
    EXPECT_EQ(h_->fakeTestStageWindows.made.size(), 1u);
    send("LASER:TEST_DECK:");
    ASSERT_EQ(h_->fakeTestStageWindows.made.size(), 2u);
    EXPECT_EQ(receiver().testDeckWindow->slideNumber(), 1);
    EXPECT_EQ(receiver().testDeckWindow->qaBanner(), "");
}

TEST_F(TestDeckCommandsTest, PhaseBannerGoesToThePresentationVisibleOrNot) {
    send("LASER:TELEM_PHASE:early|Too early");
    EXPECT_EQ(receiver().testDeckWindow, nullptr);
    send("LASER:TEST_DECK:");
    window()->hide();
    struct Row {
        const char* line;
        const char* banner;
    };
    // The text after the bar is the banner, p2 without a bar shows its own name, and a lone bar
    // empties the banner.
    for (const Row& row : std::vector<Row>{{"LASER:TELEM_PHASE:p1|Phase One", "Phase One"},
                                           {"LASER:TELEM_PHASE:p2", "p2"},
                                           {"LASER:TELEM_PHASE:|", ""}}) {
        send(row.line);
        EXPECT_EQ(receiver().testDeckWindow->qaBanner(), row.banner) << row.line;
    }
    const nlohmann::json phases = h_->telemetry.snapshotDictionary(false, std::nullopt).at("phases");
    // The phases early, p1 and p2 make three. The lone bar adds none, so p2 stays the last at
    // index 2.
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_EQ(phases[2].at("phase"), "p2");
}

TEST_F(TestDeckCommandsTest, VisibleDeckIsThePresentationInFrontForThePoller) {
    // Another presentation program is in front, so the name and counts below show that a visible
    // deck is preferred to it.
    h_->workspace.frontmost = RunningApplication{
        .processIdentifier = 77, .bundleIdentifier = "com.apple.iwork.keynote", .localizedName = "Keynote"};
    send("LASER:TEST_DECK:SLIDE:2");
    h_->queue.advance(0.6);
    EXPECT_EQ(receiver().published().currentSlide, 2);
    EXPECT_EQ(receiver().published().totalSlides, 10);
    EXPECT_EQ(receiver().published().activeAppName, "Presentation");
    EXPECT_EQ(receiver().published().currentSlideNotes, receiver().testDeckWindow->currentSpeakerNotes());
    EXPECT_EQ(receiver().poll.lastPresentationContextKey, "net.zovovazi.mac.qadeck|qa_slides");
    EXPECT_TRUE(receiver().poll.isSlidePresentationDetected);

    send("LASER:TEST_DECK:PDF");
    receiver().testDeckWindow->handleVirtualKey(kKeyCodePageDown, 0);
    EXPECT_EQ(receiver().published().currentSlide, 2);
    EXPECT_EQ(receiver().published().totalSlides, 8);
    EXPECT_EQ(receiver().published().activeAppName, "PDF Viewer");
    EXPECT_EQ(receiver().published().currentSlideNotes, "");
    EXPECT_EQ(receiver().poll.lastPresentationContextKey, "net.zovovazi.mac.qadeck|qa_pdf");
    EXPECT_FALSE(receiver().poll.isSlidePresentationDetected);
    // The target in front is still remembered for when the presentation goes.
    EXPECT_EQ(receiver().poll.lastTargetAppPID, 77);
}

TEST_F(TestDeckCommandsTest, QuickTestFollowsTheVisibleDeckBeforeTheKeyMode) {
    receiver().poll.isSlidePresentationDetected = false;
    send("LASER:TEST_DECK:");
    EXPECT_TRUE(receiver().isFrontmostSlidePresentation());
    send("LASER:TEST_DECK:PDF");
    EXPECT_FALSE(receiver().isFrontmostSlidePresentation());

    receiver().setSelectedMode(MacPresentationMode::spacebarMode);
    send("LASER:TEST_DECK:");
    EXPECT_TRUE(receiver().isFrontmostSlidePresentation());
    send("LASER:TEST_DECK:PDF");
    EXPECT_FALSE(receiver().isFrontmostSlidePresentation());
    // While visible, the PDF overruled the spacebar mode. Once hidden it has no say, and the mode
    // by itself answers yes.
    window()->hide();
    EXPECT_TRUE(receiver().isFrontmostSlidePresentation());
    receiver().setSelectedMode(MacPresentationMode::standardSlides);
    // Cleared once more, because a poll of the visible slide deck may have set it, and a leftover
    // true would answer for the standard mode.
    receiver().poll.isSlidePresentationDetected = false;
    EXPECT_FALSE(receiver().isFrontmostSlidePresentation());
}

TEST_F(TestDeckCommandsTest, KeysGoThroughSyntheticInputOnlyWhenTheyReachTheDeck) {
    struct Case {
        bool trusted;
        bool active;
        bool key;
        bool activatesWhenShown;
        bool broughtToFront;
        bool posted;
    };
    // The window is brought forward unless it is both active and key. The key is posted when input
    // is trusted and the window is ready by then, either from the start or because showing it
    // activates it. Trusted and active, but neither key nor activating, means: shown, still not
    // key, so the deck is handed the key.
    const std::vector<Case> cases = {
        {true, true, true, true, false, true},    {true, true, true, false, false, true},
        {true, false, true, true, true, true},    {true, true, false, true, true, true},
        {true, false, false, false, true, false}, {true, true, false, false, true, false},
        {false, true, true, true, false, false},  {false, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "trusted " << c.trusted << ", active " << c.active << ", key "
                                          << c.key << ", activates " << c.activatesWhenShown);
        send("LASER:TEST_DECK:");
        FakeTestStageWindow& fake = *window();
        // Set after the deck has opened, because opening shows the window as well; the show count
        // is read afterwards for the same reason.
        h_->permissions.accessibilityTrusted = c.trusted;
        fake.applicationActive = c.active;
        fake.keyWindow = c.key;
        fake.activatesWhenShown = c.activatesWhenShown;
        const int shown = fake.showCount;
        h_->input.calls.clear();

        send("NEXT");
        EXPECT_EQ(fake.showCount > shown, c.broughtToFront);
        const bool keyPosted = std::ranges::any_of(h_->input.calls, [](const FakeSyntheticInput::Call& call) {
            return std::holds_alternative<FakeSyntheticInput::KeyPress>(call);
        });
        EXPECT_EQ(keyPosted, c.posted);
        // A key handed over moves the deck at once; a posted one reaches it through the window system.
        EXPECT_EQ(receiver().testDeckWindow->slideNumber(), c.posted ? 1 : 2);
        // Dropping the deck gives the next case a new one at slide 1, which the expected 1 or 2
        // relies on.
        send("LASER:TEST_DECK:OFF");
    }
}

TEST_F(TestDeckCommandsTest, CrownScrollsOfTheDocumentAreItsWheel) {
    send("LASER:TEST_DECK:PDF");
    // A single screen of 1280 by 800, whose centre is the 640, 400 expected of the pointer warp
    // below.
    h_->screens.set({ScreenDescription{1, Rect{0, 0, 1280, 800}, 1, Rect{0, 0, 1280, 800}}}, std::nullopt);

    // Without synthetic input the scroll is handed over as a wheel delta, the other way round.
    h_->permissions.accessibilityTrusted = false;
    h_->input.calls.clear();
    send("SCROLL:40");
    EXPECT_TRUE(h_->input.calls.empty());
    EXPECT_EQ(receiver().testDeckWindow->wheelScrollTotal(), -40);
    EXPECT_EQ(receiver().testDeckWindow->pdfScrollOffsetDip(), 40);
    EXPECT_EQ(receiver().published().lastAction, "Crown Scroll (40px)");

    // With it the pointer goes onto the deck first.
    h_->permissions.accessibilityTrusted = true;
    send("SCROLL:-25");
    // The list holds this scroll alone, since the one before posted nothing, and the comparison
    // also fixes the order: warp, then scroll.
    EXPECT_EQ(h_->input.calls,
              (Calls{FakeSyntheticInput::PointerWarp{640, 400}, FakeSyntheticInput::PixelScroll{25}}));
    EXPECT_EQ(receiver().published().lastAction, "Crown Scroll (-25px)");
}

TEST_F(TestDeckCommandsTest, VisibleDeckStandsInForTheScreenInTheStateLine) {
    EXPECT_TRUE(receiver().stateLine().ends_with(":0"));
    send("LASER:TEST_DECK:");
    EXPECT_TRUE(receiver().stateLine().ends_with(":1"));
    window()->hide();
    EXPECT_TRUE(receiver().stateLine().ends_with(":0"));
    // Comes in on a channel other than the phone's. With this switch at 0 even a visible deck
    // leaves the last field at 0.
    receiver().handleIncomingWatchPacket("LASER:QA_SHARING:0", "sim:loopback");
    send("LASER:TEST_DECK:");
    EXPECT_TRUE(receiver().stateLine().ends_with(":0"));
}

}  // namespace
}  // namespace zovovazi::testing
