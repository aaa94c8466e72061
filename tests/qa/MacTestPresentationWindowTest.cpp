/*
 * Runs a presentation deck against fake windows, input and screens, and checks the state that
 * keys, wheel moves, jumps and mode switches leave behind. A test drives the deck through its
 * public calls, then reads the deck's getters, the fake window for title, redraws and drawn
 * stages, and the fake input for pointer moves. The deck keeps a slide number and a document
 * offset side by side, and the mode decides which of them the keys move. Changes are reported
 * through a hook that the fixture counts; where setup has already raised the counter, a test sets
 * it back to zero first.
 */
#include "qa/MacTestPresentationWindow.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/FakeScreenList.h"
#include "tests/support/FakeSyntheticInput.h"
#include "tests/support/FakeTestStageWindow.h"
#include "tests/support/TestImages.h"

namespace zovovazi::testing {
namespace {

using Deck = MacTestPresentationWindow;

constexpr EventFlags kNone = 0;
constexpr const char* kSlide1Title = "Zovovazi QA Presentation - Slide 1 of 10";

// Members are initialised in the order they are declared, so the three fakes exist before the deck
// is created with them, and the fixture lets go of the deck before they are destroyed. Moving deck
// above them would hand it objects that are not yet constructed.
class MacTestPresentationWindowTest : public ::testing::Test {
  protected:
    MacTestPresentationWindowTest() {
        deck->onStateChanged = [this] { ++changes; };
    }

    // Gives the window made last, so it no longer belongs to deck once a second presentation comes
    // from the same factory.
    FakeTestStageWindow& window() { return *windows.last(); }

    void pressTimes(VirtualKeyCode key, int times, EventFlags flags = kNone) {
        for (int i = 0; i < times; ++i) {
            deck->handleVirtualKey(key, flags);
        }
    }

    FakeTestStageWindowFactory windows;
    FakeSyntheticInput input;
    FakeScreenList screens;
    std::shared_ptr<Deck> deck = Deck::create({windows, input, screens});
    int changes = 0;
};

TEST_F(MacTestPresentationWindowTest, NewPresentationShowsSlideOneHiddenAndIsTheActiveInstance) {
    EXPECT_FALSE(deck->isPdfMode());
    EXPECT_EQ(deck->slideNumber(), 1);
    EXPECT_EQ(deck->pdfPageNumber(), 1);
    EXPECT_EQ(deck->zoomPercent(), 100);
    EXPECT_EQ(deck->lastInput(), "Ready");
    EXPECT_EQ(deck->lastKeyName(), "None");
    EXPECT_FALSE(deck->isVisible());
    EXPECT_EQ(window().title, kSlide1Title);
    EXPECT_EQ(Deck::activeInstance(), deck);

    // A newer presentation replaces it; closing that one leaves none.
    const std::shared_ptr<Deck> second = Deck::create({windows, input, screens});
    EXPECT_EQ(Deck::activeInstance(), second);
    // The order matters: the older deck closes first, when it is no longer active. This shows that
    // closing clears the active instance only if the closing deck is that instance.
    deck->closeDeckWindow();
    EXPECT_EQ(Deck::activeInstance(), second);
    second->closeDeckWindow();
    EXPECT_EQ(Deck::activeInstance(), nullptr);
    EXPECT_EQ(windows.made[1]->closeCount, 1);
}

TEST_F(MacTestPresentationWindowTest, KeysStepZoomBlackOutAndScrollByTheTable) {
    using Arrange = std::function<void(Deck&)>;
    // One row of the table: the setup, the key press, then the state expected afterwards. Rows are
    // filled by position, so a new field has to go into every row at the same place, and the
    // compiler cannot tell neighbouring numbers apart if they are swapped.
    struct Case {
        const char* name;
        Arrange arrange;
        VirtualKeyCode key;
        EventFlags flags;
        bool handled;
        int slide;
        double offset;
        int page;
        int zoom;
        bool blackout;
        const char* keyName;
        const char* input;
        const char* title;
    };
    const auto slideAt = [](int slide) { return [slide](Deck& d) { d.setSlideDirect(slide); }; };
    // Sets up the zoom with real key presses of 15 each: six give 100 + 90 = 190, and the tested
    // seventh would give 205 but stops at 200.
    const auto zoomedIn = [](int times) {
        return [times](Deck& d) {
            for (int i = 0; i < times; ++i) {
                d.handleVirtualKey(kKeyCodeEquals, kEventFlagCommand);
            }
        };
    };
    const auto zoomedOut = [](int times) {
        return [times](Deck& d) {
            for (int i = 0; i < times; ++i) {
                d.handleVirtualKey(kKeyCodeMinus, kEventFlagCommand);
            }
        };
    };
    const Arrange pdf = [](Deck& d) { d.setDeckMode(true); };
    const Arrange pdfPage2 = [](Deck& d) {
        d.setDeckMode(true);
        d.handleVirtualKey(kKeyCodePageDown, 0);
    };
    const char* pdfPage1 = "Zovovazi QA PDF Document - Page 1 of 8";
    const char* pdfPage2Title = "Zovovazi QA PDF Document - Page 2 of 8";
    // clang-format off
    const std::vector<Case> cases = {
        {"Right", {}, kKeyCodeRightArrow, kNone, true, 2, 0, 1, 100, false, "Right", "NEXT (Right) -> Slide 2",
         "Zovovazi QA Presentation - Slide 2 of 10"},
        {"Page Down", {}, kKeyCodePageDown, kNone, true, 2, 0, 1, 100, false, "PageDown",
         "NEXT (PageDown) -> Slide 2", "Zovovazi QA Presentation - Slide 2 of 10"},
        {"Space", {}, kKeyCodeSpace, kNone, true, 2, 0, 1, 100, false, "Space", "NEXT (Space) -> Slide 2",
         "Zovovazi QA Presentation - Slide 2 of 10"},
        {"Shift Space goes back", slideAt(5), kKeyCodeSpace, kEventFlagShift, true, 4, 0, 1, 100, false,
         "Shift+Space", "PREV (Shift+Space) -> Slide 4", "Zovovazi QA Presentation - Slide 4 of 10"},
        {"Left", slideAt(5), kKeyCodeLeftArrow, kNone, true, 4, 0, 1, 100, false, "Left", "PREV (Left) -> Slide 4",
         "Zovovazi QA Presentation - Slide 4 of 10"},
        {"Page Up on slide 1 stays", {}, kKeyCodePageUp, kNone, true, 1, 0, 1, 100, false, "PageUp",
         "PREV (PageUp) -> Slide 1", kSlide1Title},
        {"Right on slide 10 stays and says so", slideAt(10), kKeyCodeRightArrow, kNone, true, 10, 0, 1, 100, false,
         "Right", "NEXT (Right) -> Slide 10", "Zovovazi QA Presentation - Slide 10 of 10"},
        {"modifiers do not matter for a slide key", {}, kKeyCodeRightArrow, kEventFlagCommand | kEventFlagShift,
         true, 2, 0, 1, 100, false, "Right", "NEXT (Right) -> Slide 2", "Zovovazi QA Presentation - Slide 2 of 10"},
        {"B blacks out", {}, kKeyCodeB, kNone, true, 1, 0, 1, 100, true, "B", "BLACKOUT (ON)", kSlide1Title},
        {"B again lights up", [](Deck& d) { d.handleVirtualKey(kKeyCodeB, 0); }, kKeyCodeB, kNone, true, 1, 0, 1,
         100, false, "B", "BLACKOUT (OFF)", kSlide1Title},
        {"Command = zooms in from 100", {}, kKeyCodeEquals, kEventFlagCommand, true, 1, 0, 1, 115, false,
         "Cmd+Plus", "ZOOM IN (115%)", kSlide1Title},
        // The zoom steps by 15 from 100, so 190 and 55 are the last steps before the limits.
        {"Control = stops at 200", zoomedIn(6), kKeyCodeEquals, kEventFlagControl, true, 1, 0, 1, 200, false,
         "Cmd+Plus", "ZOOM IN (200%)", kSlide1Title},
        {"Control - stops at 50", zoomedOut(3), kKeyCodeMinus, kEventFlagControl, true, 1, 0, 1, 50, false,
         "Cmd+Minus", "ZOOM OUT (50%)", kSlide1Title},
        {"= alone is no key here", {}, kKeyCodeEquals, kNone, false, 1, 0, 1, 100, false, "None", "Ready",
         kSlide1Title},
        {"Up in slide mode is no key", {}, kKeyCodeUpArrow, kNone, false, 1, 0, 1, 100, false, "None", "Ready",
         kSlide1Title},
        {"Down in slide mode is no key", {}, kKeyCodeDownArrow, kNone, false, 1, 0, 1, 100, false, "None", "Ready",
         kSlide1Title},
        {"an unknown key", {}, 0, kNone, false, 1, 0, 1, 100, false, "None", "Ready", kSlide1Title},
        {"Down in the document is Right", pdf, kKeyCodeDownArrow, kNone, true, 1, 740, 2, 100, false, "Right",
         "PDF PAGE DOWN (Right)", pdfPage2Title},
        {"Up in the document is Left", pdfPage2, kKeyCodeUpArrow, kNone, true, 1, 0, 1, 100, false, "Left",
         "PDF PAGE UP (Left)", pdfPage1},
        {"Page Down in the document", pdf, kKeyCodePageDown, kNone, true, 1, 740, 2, 100, false, "PageDown",
         "PDF PAGE DOWN (PageDown)", pdfPage2Title},
        {"Right in the document", pdf, kKeyCodeRightArrow, kNone, true, 1, 740, 2, 100, false, "Right",
         "PDF PAGE DOWN (Right)", pdfPage2Title},
        {"Page Up at the top stays", pdf, kKeyCodePageUp, kNone, true, 1, 0, 1, 100, false, "PageUp",
         "PDF PAGE UP (PageUp)", pdfPage1},
        {"Left in the document", pdfPage2, kKeyCodeLeftArrow, kNone, true, 1, 0, 1, 100, false, "Left",
         "PDF PAGE UP (Left)", pdfPage1},
        {"B in the document is no key", pdf, kKeyCodeB, kNone, false, 1, 0, 1, 100, false, "None",
         "Switched to PDF Document Mode (Page 1/8)", pdfPage1},
        {"Space in the document is no key", pdf, kKeyCodeSpace, kNone, false, 1, 0, 1, 100, false, "None",
         "Switched to PDF Document Mode (Page 1/8)", pdfPage1},
        {"zoom in the document", pdf, kKeyCodeEquals, kEventFlagCommand, true, 1, 0, 1, 115, false, "Cmd+Plus",
         "ZOOM IN (115%)", pdfPage1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own factory and deck, so no zoom, blackout or position carries over to
        // the next row. The fixture's input and screens are shared, as the loop checks nothing on
        // them.
        FakeTestStageWindowFactory factory;
        const std::shared_ptr<Deck> d = Deck::create({factory, input, screens});
        if (c.arrange) {
            c.arrange(*d);
        }
        if (c.keyName == std::string("None")) {
            // A row whose key is not handled keeps the name the arrangement left.
            ASSERT_EQ(d->lastKeyName(), "None");
        }
        int hooks = 0;
        // The hook and the redraw baseline are set only after the arrangement, so its key presses
        // are not counted and the row's key alone must account for the differences below.
        d->onStateChanged = [&] { ++hooks; };
        const int redraws = factory.last()->redrawCount;
        EXPECT_EQ(d->handleVirtualKey(c.key, c.flags), c.handled);
        EXPECT_EQ(d->slideNumber(), c.slide);
        EXPECT_EQ(d->pdfScrollOffsetDip(), c.offset);
        EXPECT_EQ(d->pdfPageNumber(), c.page);
        EXPECT_EQ(d->zoomPercent(), c.zoom);
        EXPECT_EQ(d->isBlackout(), c.blackout);
        EXPECT_EQ(d->lastKeyName(), c.keyName);
        EXPECT_EQ(d->lastInput(), c.input);
        EXPECT_EQ(factory.last()->title, c.title);
        // A handled key is one change: one redraw and one call of the hook.
        EXPECT_EQ(hooks, c.handled ? 1 : 0);
        EXPECT_EQ(factory.last()->redrawCount - redraws, c.handled ? 1 : 0);
    }
}

TEST_F(MacTestPresentationWindowTest, PageDownsFromTheTopShowTheNextPageUntilTheEnd) {
    deck->setDeckMode(true);
    // Each press adds 740, so after press k the offset is 740 * k and the page is k + 1; the
    // seventh ends at 7 * 740 = 5180.
    for (int k = 1; k <= 7; ++k) {
        deck->handleVirtualKey(kKeyCodePageDown, 0);
        EXPECT_EQ(deck->pdfPageNumber(), k + 1) << k;
    }
    EXPECT_EQ(deck->pdfScrollOffsetDip(), 5180);
    deck->handleVirtualKey(kKeyCodePageDown, 0);
    // The eighth press moves only 140, from 5180 to 5320, where the document ends. 5320 / 740 is
    // about 7.19, which is still within page 8.
    EXPECT_EQ(deck->pdfScrollOffsetDip(), 5320);
    EXPECT_EQ(deck->pdfPageNumber(), 8);
    EXPECT_EQ(window().title, "Zovovazi QA PDF Document - Page 8 of 8");
}

TEST_F(MacTestPresentationWindowTest, WheelDeltasAreRoundedAndAddUp) {
    struct Step {
        double delta;
        std::int64_t total;
        const char* input;
        int hooks;
    };
    deck->setDeckMode(true);
    deck->handleVirtualKey(kKeyCodePageDown, 0);
    changes = 0;
    // Halves round away from zero: 0.5 counts as +1 and -0.5 as -1, while 0.4 rounds to 0 and
    // leaves message, total and hook untouched. The last step rounds 12.7 to 13, so the total goes
    // from -1 to 12.
    const std::vector<Step> steps = {
        {0.4, 0, "PDF PAGE DOWN (PageDown)", 0}, {0.5, 1, "SCROLL (+1, total 1)", 1},
        {-0.5, 0, "SCROLL (-1, total 0)", 2},    {-0.5, -1, "SCROLL (-1, total -1)", 3},
        {12.7, 12, "SCROLL (+13, total 12)", 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.delta);
        deck->handlePixelWheel(step.delta);
        EXPECT_EQ(deck->wheelScrollTotal(), step.total);
        EXPECT_EQ(deck->lastInput(), step.input);
        EXPECT_EQ(changes, step.hooks);
    }
    // The unrounded deltas moved the document: 740 - 0.5 + 0.5 + 0.5 - 12.7 (the 0.4 was ignored).
    EXPECT_DOUBLE_EQ(deck->pdfScrollOffsetDip(), 740 + 0.5 - 12.7);
    EXPECT_EQ(deck->lastKeyName(), "PageDown");

    // In slide mode the wheel moves only the total.
    deck->setDeckMode(false);
    // The total stood at 12 before the switch; -120 here, not -108, shows that changing the mode
    // set it to zero.
    deck->handlePixelWheel(-120);
    EXPECT_EQ(deck->slideNumber(), 1);
    EXPECT_EQ(deck->wheelScrollTotal(), -120);
    EXPECT_EQ(deck->lastInput(), "SCROLL (-120, total -120)");
}

TEST_F(MacTestPresentationWindowTest, ModeSwitchResetsTheNewModeAndShowsTheWindow) {
    // These four calls set up what the switch has to deal with: zoom 115, slide 2, blackout on and
    // a wheel total of 30. The slide must survive and the other three must be reset.
    deck->handleVirtualKey(kKeyCodeEquals, kEventFlagCommand);
    deck->handleVirtualKey(kKeyCodeRightArrow, 0);
    deck->handleVirtualKey(kKeyCodeB, 0);
    deck->handlePixelWheel(30);
    changes = 0;
    // Each screen carries two different rectangles, so the pointer check can tell which one is
    // used: the middle of the first screen's second rectangle is 100 + 1920 / 2 = 1060 and 1080 /
    // 2 = 540, while its first would give 530 and 270.
    screens.set(
        {ScreenDescription{1, Rect{50, 0, 960, 540}, 1, Rect{100, 0, 1920, 1080}},
         ScreenDescription{2, Rect{1010, 0, 800, 600}, 2, Rect{2020, 0, 800, 600}}},
        std::nullopt);

    deck->setDeckMode(true);
    EXPECT_TRUE(deck->isPdfMode());
    EXPECT_FALSE(deck->isBlackout());
    EXPECT_EQ(deck->zoomPercent(), 100);
    EXPECT_EQ(deck->wheelScrollTotal(), 0);
    EXPECT_EQ(deck->lastInput(), "Switched to PDF Document Mode (Page 1/8)");
    EXPECT_EQ(deck->lastKeyName(), "B");
    // The other mode's position stays as it was.
    EXPECT_EQ(deck->slideNumber(), 2);
    EXPECT_TRUE(deck->isVisible());
    EXPECT_EQ(window().fillCount, 1);
    EXPECT_EQ(changes, 1);
    // The pointer goes to the middle of the primary screen.
    EXPECT_EQ(input.calls,
              (std::vector<FakeSyntheticInput::Call>{FakeSyntheticInput::PointerWarp{1060, 540}}));

    // Moving to page 2 first gives the switch back something to show: the slide goes from 2 to 1
    // because its mode is entered, while the document stays on page 2 because its mode is left.
    deck->handleVirtualKey(kKeyCodePageDown, 0);
    deck->setDeckMode(false);
    EXPECT_EQ(deck->slideNumber(), 1);
    EXPECT_EQ(deck->pdfPageNumber(), 2);
    EXPECT_EQ(deck->lastInput(), "Switched to Slide Presentation Mode (Slide 1/10)");

    // Without any screen the pointer stays where it is.
    screens.set({}, std::nullopt);
    // Drops the pointer moves recorded by the mode switches, so that a call left in the list could
    // only come from the show below.
    input.calls.clear();
    deck->showAndBringToFront();
    EXPECT_TRUE(input.calls.empty());
}

TEST_F(MacTestPresentationWindowTest, JumpsAreHeldToTheDeckAndClearTheBlackout) {
    const std::vector<std::pair<std::int64_t, int>> jumps = {
        {0, 1}, {-3, 1}, {4, 4}, {11, 10}, {INT64_MAX, 10}};
    for (const auto& [to, shown] : jumps) {
        // B toggles, so this turns the blackout on only because the jump of the round before has
        // cleared it. It also makes B the last key, which the jump must set back to None.
        deck->handleVirtualKey(kKeyCodeB, 0);
        // INT64_MAX cut to 32 bits is -1 and would land on slide 1, so the limits have to be
        // applied to the 64-bit value.
        deck->setSlideDirect(to);
        EXPECT_EQ(deck->slideNumber(), shown);
        EXPECT_FALSE(deck->isBlackout());
        EXPECT_EQ(deck->lastKeyName(), "None");
        EXPECT_EQ(deck->lastInput(), "JUMP -> Slide " + std::to_string(shown));
        EXPECT_EQ(window().title, "Zovovazi QA Presentation - Slide " + std::to_string(shown) + " of 10");
    }
    // In the document the slide changes without being shown.
    deck->setDeckMode(true);
    deck->setSlideDirect(3);
    EXPECT_EQ(deck->slideNumber(), 3);
    EXPECT_TRUE(deck->isPdfMode());
}

TEST_F(MacTestPresentationWindowTest, NotesNameTheSlideAndItsQuarterExceptInTheDocument) {
    // The percentages fit 18 + 3 * slide: 21 for slide 1, 33 for slide 5 and 48 for slide 10.
    // Slides 5 and 10 lie in different quarters.
    const std::vector<std::pair<int, std::string>> notes = {
        {1, "Slide 1 Cue: Emphasize Q1 recurring ARR growth (+21%) and stage demo transition."},
        {5, "Slide 5 Cue: Emphasize Q1 recurring ARR growth (+33%) and stage demo transition."},
        {10, "Slide 10 Cue: Emphasize Q2 recurring ARR growth (+48%) and stage demo transition."},
    };
    for (const auto& [slide, text] : notes) {
        deck->setSlideDirect(slide);
        EXPECT_EQ(deck->currentSpeakerNotes(), text);
    }
    deck->setDeckMode(true);
    EXPECT_EQ(deck->currentSpeakerNotes(), "");
}

TEST_F(MacTestPresentationWindowTest, BannerRedrawsOnlyWhenItChangesAndIsNoStateChange) {
    const int redraws = window().redrawCount;
    // Blanks at both ends are cut before the comparison, so the next call brings the same text and
    // must not redraw.
    deck->setQaBanner("  Phase A \n");
    deck->setQaBanner("Phase A");
    EXPECT_EQ(deck->qaBanner(), "Phase A");
    EXPECT_EQ(window().redrawCount, redraws + 1);
    deck->setQaBanner(" \t ");
    EXPECT_EQ(deck->qaBanner(), "");
    EXPECT_EQ(window().redrawCount, redraws + 2);
    EXPECT_EQ(changes, 0);
}

TEST_F(MacTestPresentationWindowTest, StageImagesAreLaidOutAtTheDesignSize) {
    const std::optional<Bytes> jpeg = deck->captureStageJPEG(960, 0.72);
    ASSERT_TRUE(jpeg.has_value());
    const std::optional<DecodedJpeg> decoded = decodeJpeg(*jpeg);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 960);
    EXPECT_EQ(decoded->height, 600);
    EXPECT_TRUE(colorsMatch(decoded->colorAt(480, 300), 0xF5F7FC, 3));
    ASSERT_EQ(window().stageDraws.size(), 1u);
    EXPECT_EQ(window().stageDraws[0].scaleX, 1);
    EXPECT_EQ(window().stageDraws[0].scaleY, 1);

    // A width of 1 would give a height of 600 / 960 = 0.625, yet the image is 2 high. The two
    // scales therefore differ: each is the image's size over the design size along its own axis.
    const std::optional<DecodedJpeg> tiny = decodeJpeg(deck->captureStageJPEG(1, 0.72).value_or(Bytes{}));
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->height, 2);
    EXPECT_DOUBLE_EQ(window().stageDraws[1].scaleX, 1 / 960.0);
    EXPECT_DOUBLE_EQ(window().stageDraws[1].scaleY, 2 / 600.0);

    // A zero width is refused before anything is drawn, as the unchanged count of two draws shows.
    EXPECT_FALSE(deck->captureStageJPEG(0, 0.72).has_value());
    EXPECT_EQ(window().stageDraws.size(), 2u);
    window().drawingSucceeds = false;
    EXPECT_FALSE(deck->captureStageJPEG(960, 0.72).has_value());
}

TEST_F(MacTestPresentationWindowTest, SlideBodyLumaIsMeasuredOnTheTopLeftOfTheStage) {
    EXPECT_EQ(deck->computeSlideBodyAverageLuma(), 247.0);
    const FakeTestStageWindow::StageDraw draw = window().stageDraws.back();
    EXPECT_EQ(draw.width, 240);
    EXPECT_EQ(draw.height, 160);
    EXPECT_EQ(draw.scaleX, 1);

    window().drawingSucceeds = false;
    // With no drawing to measure, a fixed value is returned that depends on the blackout: 246 when
    // it is off, 12 when it is on. 246 differs from the measured 247, so the test can tell the two
    // paths apart.
    EXPECT_EQ(deck->computeSlideBodyAverageLuma(), 246);
    deck->handleVirtualKey(kKeyCodeB, 0);
    EXPECT_EQ(deck->computeSlideBodyAverageLuma(), 12);
}

}  // namespace
}  // namespace zovovazi::testing
