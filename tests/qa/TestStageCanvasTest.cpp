/*
 * Draws the stage with the real Qt window and canvas, then compares single pixels with the colours
 * that belong at chosen points. State goes in through the presentation: tests press keys, set a
 * banner or switch the mode on it, and the window that the recording factory made for it draws
 * that state into an image. Later tests go the other way and send Qt key and wheel events to the
 * canvas, checking that they arrive in the presentation. The last ones cover lifetime: a canvas
 * whose presentation is gone, and a window that is closed and shown again.
 */
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "qa/MacTestPresentationWindow.h"
#include "qa/qt/MacTestStageCanvasView.h"
#include "qa/qt/QtTestStageWindow.h"
#include "qa/qt/TestStageDrawing.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/FakeSyntheticInput.h"
#include "tests/support/TestImages.h"

namespace zovovazi::testing {
namespace {

using Deck = MacTestPresentationWindow;

// Points of the 960 x 600 stage away from any text. Slide mode: the bars stand on the body's floor at
// y 504; their middles lie 109.2 points apart.
constexpr std::array<double, 5> kBarMiddles{108.6, 217.8, 327.0, 436.2, 545.4};
constexpr int kBarProbeY = 498;
constexpr std::array<std::uint32_t, 5> kBarColors{0x2563EB, 0x10B981, 0xF59E0B, 0x8B5CF6, 0xEC4899};
constexpr std::uint32_t kStage = 0xF5F7FC;
constexpr std::uint32_t kBlackout = 0x0C0C10;
constexpr std::uint32_t kPlate = 0x0F172A;
constexpr std::uint32_t kViewport = 0xE2E8F0;
constexpr std::uint32_t kSheet = 0xFFFFFF;
// The scroll thumb, #64748B at 0.78 over the viewport.
constexpr std::uint32_t kThumb = 0x808EA1;

class TestStageCanvasTest : public ::testing::Test {
  protected:
    QtTestStageWindow& window() { return *windows.made.back(); }

    // The stage as the window draws it for the stage images.
    BgrxImage stage() {
        BgrxImage image = BgrxImage::ofSize(960, 600);
        // Scale 1 makes one pixel of the image one point of the stage, so the tests can use stage
        // coordinates as they are. A failed draw is only noted here, and the image is still
        // returned.
        EXPECT_TRUE(window().drawStage(image, 1, 1));
        return image;
    }

    void press(VirtualKeyCode key, int times = 1, EventFlags flags = 0) {
        for (int i = 0; i < times; ++i) {
            deck->handleVirtualKey(key, flags);
        }
    }

    // Keeps a pointer to each window it makes.
    struct RecordingFactory final : TestStageWindowFactory {
        std::unique_ptr<TestStageWindow> makeTestStageWindow(std::weak_ptr<Deck> presentation) override {
            auto window = std::make_unique<QtTestStageWindow>(std::move(presentation));
            made.push_back(window.get());
            return window;
        }
        // Plain pointers without ownership, since the unique_ptr goes to the caller. They are
        // usable only as long as that caller keeps the window.
        std::vector<QtTestStageWindow*> made;
    };

    RecordingFactory windows;
    FakeSyntheticInput input;
    FakeScreenList screens;
    std::shared_ptr<Deck> deck = Deck::create({windows, input, screens});
};

TEST_F(TestStageCanvasTest, SlideOneShowsItsFiveBarsOnTheStageBackground) {
    const BgrxImage image = stage();
    for (std::size_t k = 0; k < kBarMiddles.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(
            colorsMatch(colorAt(image, static_cast<int>(kBarMiddles[k]), kBarProbeY), kBarColors[k], 2));
    }
    EXPECT_TRUE(colorsMatch(colorAt(image, 480, 560), kStage, 0));
    EXPECT_TRUE(colorsMatch(colorAt(image, 900, 300), kStage, 0));
    EXPECT_EQ(deck->computeSlideBodyAverageLuma(), 247.0);
}

TEST_F(TestStageCanvasTest, BlackoutHidesBarsAndBanner) {
    deck->setQaBanner("Phase");
    press(kKeyCodeB);
    const BgrxImage image = stage();
    for (double x : kBarMiddles) {
        EXPECT_TRUE(colorsMatch(colorAt(image, static_cast<int>(x), kBarProbeY), kBlackout, 0));
    }
    EXPECT_TRUE(colorsMatch(colorAt(image, 60, 44), kBlackout, 0));
    EXPECT_LT(deck->computeSlideBodyAverageLuma(), 60);
}

TEST_F(TestStageCanvasTest, BannerDrawsItsPlateAndMovesTheStage48PointsDown) {
    deck->setDeckMode(true);
    const BgrxImage plain = stage();
    EXPECT_TRUE(colorsMatch(colorAt(plain, 850, 44), kStage, 0));
    // The viewport starts at 92 and its first sheet 16 points lower.
    EXPECT_TRUE(colorsMatch(colorAt(plain, 300, 88), kStage, 0));
    EXPECT_TRUE(colorsMatch(colorAt(plain, 300, 100), kViewport, 0));
    EXPECT_TRUE(colorsMatch(colorAt(plain, 300, 114), kSheet, 0));

    deck->setQaBanner("Phase B");
    const BgrxImage banner = stage();
    EXPECT_TRUE(colorsMatch(colorAt(banner, 60, 44), kPlate, 0));
    EXPECT_TRUE(colorsMatch(colorAt(banner, 850, 44), kPlate, 0));
    // Row 100 lay in the viewport before; with the viewport now starting at 92 + 48 = 140, it
    // shows the stage colour instead.
    EXPECT_TRUE(colorsMatch(colorAt(banner, 300, 100), kStage, 0));
    EXPECT_TRUE(colorsMatch(colorAt(banner, 300, 88 + 48), kStage, 0));
    EXPECT_TRUE(colorsMatch(colorAt(banner, 300, 100 + 48), kViewport, 0));
    EXPECT_TRUE(colorsMatch(colorAt(banner, 300, 114 + 48), kSheet, 0));
}

TEST_F(TestStageCanvasTest, ZoomAbove150DrawsLike150) {
    const auto bodyRows = [this] {
        const BgrxImage image = stage();
        const auto from = image.pixels.begin() + 92 * image.bytesPerRow;
        return std::vector<std::uint8_t>(from, image.pixels.end());
    };
    // Three steps of 15 give 145, just below the limit of 150. One more gives 160, and the last
    // three give 175, 190 and 200.
    press(kKeyCodeEquals, 3, kEventFlagCommand);
    const std::vector<std::uint8_t> at145 = bodyRows();
    press(kKeyCodeEquals, 1, kEventFlagCommand);
    ASSERT_EQ(deck->zoomPercent(), 160);
    const std::vector<std::uint8_t> at160 = bodyRows();
    press(kKeyCodeEquals, 3, kEventFlagCommand);
    ASSERT_EQ(deck->zoomPercent(), 200);
    EXPECT_EQ(bodyRows(), at160);
    // Without this, the equality above would also hold if zoom had no effect at all.
    EXPECT_NE(at160, at145);
}

TEST_F(TestStageCanvasTest, ScrollThumbRunsFromTheTopToTheBottomOfTheViewport) {
    deck->setDeckMode(true);
    BgrxImage image = stage();
    // The viewport ends at x 620 and runs from y 92 to 508, so both probes lie 29 points inside
    // its ends. The thumb's red is 0.78 * 100 + 0.22 * 226 = 127.7, about 0x80, and the tolerance
    // covers such rounding.
    EXPECT_TRUE(colorsMatch(colorAt(image, 612, 121), kThumb, 3));
    EXPECT_TRUE(colorsMatch(colorAt(image, 612, 479), kViewport, 0));
    press(kKeyCodePageDown, 8);
    ASSERT_EQ(deck->pdfScrollOffsetDip(), 5320);
    image = stage();
    EXPECT_TRUE(colorsMatch(colorAt(image, 612, 121), kViewport, 0));
    EXPECT_TRUE(colorsMatch(colorAt(image, 612, 479), kThumb, 3));
}

TEST_F(TestStageCanvasTest, OnlyPagesNearTheViewportAreDrawn) {
    const QRectF viewport(54, 92, 566, 416);
    // At zoom 1 the sheet of page n starts at 92 + 16 + 740 * (n - 1) - offset. At offset 500,
    // page 1 ends at 108 + 716 - 500 = 324 and page 2 starts at 348, so both reach into the
    // viewport, which ends at 508.
    const auto pagesAt = [&](double zoom, double offset) {
        std::vector<int> pages;
        for (const PdfPageSheet& sheet : pdfPageSheets(viewport, zoom, offset)) {
            pages.push_back(sheet.page);
        }
        return pages;
    };
    EXPECT_EQ(pagesAt(1, 0), (std::vector<int>{1}));
    EXPECT_EQ(pagesAt(1, 500), (std::vector<int>{1, 2}));
    EXPECT_EQ(pagesAt(1, 5320), (std::vector<int>{8}));
    // Page 2's sheet starts 19 and 21 points below the viewport.
    EXPECT_EQ(pagesAt(1, 740 + 16 - 416 - 19), (std::vector<int>{1, 2}));
    // The two offsets are 321 and 319, which put page 2 at 527 and 529 against the viewport's end
    // at 508: a page is still kept 19 points outside, but not 21.
    EXPECT_EQ(pagesAt(1, 740 + 16 - 416 - 21), (std::vector<int>{1}));

    const std::vector<PdfPageSheet> first = pdfPageSheets(viewport, 1, 0);
    // The sheet is 566 - 44 = 522 wide, 22 points in from each side, and its height of 716 leaves
    // 24 of the 740 as the gap to the next page.
    EXPECT_EQ(first[0].sheet, QRectF(76, 108, 522, 716));
    // At zoom 50 the sheet is 430 wide; at 150 it is as wide as the viewport allows.
    EXPECT_EQ(pdfPageSheets(viewport, 0.5, 0)[0].sheet.width(), 430);
    EXPECT_EQ(pdfPageSheets(QRectF(0, 0, 2000, 400), 1.5, 0)[0].sheet.width(), 1290);
}

TEST_F(TestStageCanvasTest, SmallStageIsLaidOutAs320By240) {
    deck->setQaBanner("A");
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
        QPainter painter(&image);
        drawTestStage(painter, QSizeF(200, 100), *deck);
    }
    // The plate is 320 - 108 wide, so it reaches past the right edge of the image.
    EXPECT_EQ(image.pixelColor(195, 44), QColor(0x0F, 0x17, 0x2A));
    EXPECT_EQ(image.pixelColor(195, 68), QColor(0xF5, 0xF7, 0xFC));
}

TEST_F(TestStageCanvasTest, StageJpegIsTheDesignSizeWithItsColours) {
    const std::optional<DecodedJpeg> jpeg = decodeJpeg(deck->captureStageJPEG(960, 0.72).value_or(Bytes{}));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->width, 960);
    EXPECT_EQ(jpeg->height, 600);
    for (std::size_t k = 0; k < kBarMiddles.size(); ++k) {
        EXPECT_TRUE(
            colorsMatch(jpeg->colorAt(static_cast<int>(kBarMiddles[k]), kBarProbeY), kBarColors[k], 16))
            << k;
    }
    EXPECT_TRUE(colorsMatch(jpeg->colorAt(480, 560), kStage, 6));

    const std::optional<DecodedJpeg> tiny = decodeJpeg(deck->captureStageJPEG(1, 0.72).value_or(Bytes{}));
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->height, 2);
    EXPECT_FALSE(deck->captureStageJPEG(0, 0.72).has_value());
}

TEST_F(TestStageCanvasTest, CanvasHandsItsKeysAndWheelToThePresentation) {
    QWidget& frame = window().widget();
    MacTestStageCanvasView& canvas = window().canvas();
    EXPECT_EQ(canvas.focusPolicy(), Qt::StrongFocus);

    QTest::keyClick(&canvas, Qt::Key_Right);
    EXPECT_EQ(deck->slideNumber(), 2);
    QTest::keyClick(&canvas, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(deck->lastKeyName(), "Shift+Space");
    QTest::keyClick(&canvas, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(deck->zoomPercent(), 115);
    // Underscore is what the minus key gives with Shift on common layouts, so it has to zoom out
    // just as minus does.
    QTest::keyClick(&canvas, Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(deck->zoomPercent(), 100);

    // A key the presentation does not know goes on to the default handling: up to the window.
    struct KeyWatcher final : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) {
                keys.push_back(static_cast<QKeyEvent*>(event)->key());
            }
            return false;
        }
        std::vector<int> keys;
    } watcher;
    // The watcher sits on the frame, not on the canvas: Qt passes a key event on to the parent
    // widget only when the child ignores it, so a key seen here was refused by the canvas.
    frame.installEventFilter(&watcher);
    QTest::keyClick(&canvas, Qt::Key_A);
    // Up is unknown only in slide mode, so this has to run before the switch to the document
    // below.
    QTest::keyClick(&canvas, Qt::Key_Up);
    frame.removeEventFilter(&watcher);
    EXPECT_EQ(watcher.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Up}));

    // Pixel deltas count as they are; without them a notch is 120 pixels.
    deck->setDeckMode(true);
    const auto wheel = [&](QPoint pixels, QPoint angle) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&canvas, &event);
    };
    // The angle of -240 is two notches and would count as 240 pixels; a total of -30 shows that
    // the pixel delta wins. A negative delta moves the document down, so the offset grows by 30.
    wheel(QPoint(0, -30), QPoint(0, -240));
    EXPECT_EQ(deck->wheelScrollTotal(), -30);
    EXPECT_EQ(deck->pdfScrollOffsetDip(), 30);
    wheel(QPoint(), QPoint(0, -120));
    EXPECT_EQ(deck->wheelScrollTotal(), -150);
    EXPECT_EQ(deck->pdfScrollOffsetDip(), 150);
}

TEST_F(TestStageCanvasTest, CanvasDrawsNothingOnceItsPresentationIsGone) {
    std::shared_ptr<Deck> other = Deck::create({windows, input, screens});
    MacTestStageCanvasView canvas(other);
    canvas.resize(64, 48);
    const auto render = [&] {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The empty flags leave out DrawWindowBackground, so Qt does not fill the background
        // itself and the red stays wherever the canvas paints nothing.
        canvas.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    EXPECT_EQ(render().pixelColor(10, 10), QColor(0xF5, 0xF7, 0xFC));
    // Drops the test's strong reference. The canvas must not hold one of its own, or the
    // presentation would live on and be drawn again.
    other.reset();
    EXPECT_EQ(render().pixelColor(10, 10), QColor(Qt::red));
}

TEST_F(TestStageCanvasTest, WindowHasNoMinimiseButtonAndItsCloseButtonOnlyHidesIt) {
    QWidget& frame = window().widget();
    const Qt::WindowFlags flags = frame.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(frame.palette().color(QPalette::Window), QColor(245, 247, 252));
    EXPECT_EQ(frame.windowTitle(), "Zovovazi QA Presentation - Slide 1 of 10");
    EXPECT_EQ(frame.geometry(), QGuiApplication::primaryScreen()->availableGeometry());

    deck->showAndBringToFront();
    EXPECT_TRUE(deck->isVisible());
    // frame is used again after this, so closing must hide the widget without deleting it.
    frame.close();
    EXPECT_FALSE(deck->isVisible());
    // The presentation keeps its state and shows it again.
    press(kKeyCodeRightArrow);
    deck->showAndBringToFront();
    EXPECT_TRUE(deck->isVisible());
    EXPECT_EQ(frame.windowTitle(), "Zovovazi QA Presentation - Slide 2 of 10");
}

}  // namespace
}  // namespace zovovazi::testing
