// The overlay on a real X display, as a person sees it, with and without a compositing manager: the laser
// shows where it points and the windows beneath stay visible everywhere else.
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlay/MacLaserOverlayWindowController.h"
#include "tests/support/ChildProcess.h"
#include "platform/qt/QtGeometry.h"
#include "platform/qt/QtOverlayWindow.h"
#include "tests/overlay/OverlayScreenServices.h"
#include "tests/overlay/XWindowMapState.h"

namespace zovovazi {
namespace {

constexpr double kFrame = 1.0 / 60;
const QColor kDeskColour(0, 128, 0);

// An ordinary window of one colour filling the screen beneath the overlay.
class Desk final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kDeskColour);
    }
};

bool isLaserRed(const QColor& colour) {
    return colour.red() > 200 && colour.green() < 100 && colour.blue() < 100;
}

bool isRingOrInkYellow(const QColor& colour) {
    return colour.red() > 180 && colour.green() > 130 && colour.blue() < 90;
}

// The desk darkened by the spotlight's dimmer, black at 0.65.
bool isDimmedDesk(const QColor& colour) {
    return colour.red() < 10 && colour.green() > 30 && colour.green() < 60 && colour.blue() < 10;
}

// The overlay controller with real Qt windows over a desk that fills the screen; with a compositing manager
// when the parameter says so. The overlay's frames run on a virtual clock; the windows and the screen are
// real.
class LaserOverlayBackdropTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_NE(screen, nullptr);
        if (GetParam()) {
            compositorProcess = std::make_unique<testing::ChildProcess>("/usr/bin/xcompmgr",
                                                                        std::vector<std::string>{});
            ASSERT_TRUE(compositorProcess->isRunning());
            ASSERT_TRUE(mainQueue.runUntil([&] { return compositor.isCompositing(); }, 10000));
        }
        controller = services.makeController();
        desk.setGeometry(screen->geometry());
        desk.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
        ASSERT_TRUE(shows(point(0.5, 0.5), [](const QColor& c) { return c == kDeskColour; }));
    }

    void TearDown() override {
        controller.reset();
        if (compositorProcess) {
            compositorProcess.reset();
            mainQueue.runUntil([&] { return !compositor.isCompositing(); }, 10000);
        }
    }

    // A laser move, drawn with the frame that follows it.
    void move(double x, double y, LaserPointerStyle style) {
        controller->showLaser(x, y, style, clock.uptimeNanoseconds());
        mainQueue.advance(kFrame);
    }

    QPoint point(double x, double y) const {
        const QRect geometry = screen->geometry();
        return geometry.topLeft() + QPoint(static_cast<int>(x * geometry.width()),
                                           static_cast<int>(y * geometry.height()));
    }

    // Waits until the screen shows a colour that passes the test at each of the points.
    template <typename Test>
    ::testing::AssertionResult shows(const std::vector<QPoint>& points, Test test) {
        QImage shot;
        const bool shown = QTest::qWaitFor(
            [&] {
                shot = screen->grabWindow(0).toImage();
                for (const QPoint& at : points) {
                    if (!test(shot.pixelColor(at - screen->geometry().topLeft()))) {
                        return false;
                    }
                }
                return true;
            },
            5000);
        if (shown) {
            return ::testing::AssertionSuccess();
        }
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        for (const QPoint& at : points) {
            failure << "(" << at.x() << ", " << at.y() << ") shows "
                    << shot.pixelColor(at - screen->geometry().topLeft()).name().toStdString() << "; ";
        }
        return failure;
    }
    template <typename Test>
    ::testing::AssertionResult shows(QPoint at, Test test) {
        return shows(std::vector<QPoint>{at}, test);
    }
    ::testing::AssertionResult showsDesk(const std::vector<QPoint>& points) {
        return shows(points, [](const QColor& c) { return c == kDeskColour; });
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    std::unique_ptr<testing::ChildProcess> compositorProcess;
    testing::OverlayScreenServices services;
    testing::FakeClock& clock = services.clock;
    testing::ManualMainQueue& mainQueue = services.mainQueue;
    X11CompositorPresence& compositor = services.compositor;
    Desk desk;
    std::unique_ptr<MacLaserOverlayWindowController> controller;
};

TEST_P(LaserOverlayBackdropTest, DotShowsWhereItPointsAndTheWindowBeneathEverywhereElse) {
    EXPECT_EQ(controller->backdrop(), GetParam() ? OverlayBackdrop::composited : OverlayBackdrop::shaped);
    move(0.5, 0.5, LaserPointerStyle::dot);
    const QPoint dot = point(0.5, 0.5);
    EXPECT_TRUE(shows(dot + QPoint(6, 0), isLaserRed));
    EXPECT_TRUE(showsDesk({dot + QPoint(200, 0), dot + QPoint(0, -200), dot + QPoint(40, 0), point(0.1, 0.1)}));
    if (GetParam()) {
        // Translucency shows: within the glow, past the dot and its shadow, the laser's red over the green.
        EXPECT_TRUE(shows(dot + QPoint(24, 0), [](const QColor& c) {
            return c.red() > 20 && c.red() < 90 && c.green() > 80 && c.green() < 125;
        }));
    }

    // The dot follows the laser; where it was, the window beneath shows again.
    move(0.25, 0.75, LaserPointerStyle::dot);
    EXPECT_TRUE(shows(point(0.25, 0.75) + QPoint(6, 0), isLaserRed));
    EXPECT_TRUE(showsDesk({dot + QPoint(6, 0), dot}));
}

TEST_P(LaserOverlayBackdropTest, PenInkShowsAlongItsStrokeAndNowhereElse) {
    for (int i = 0; i <= 8; ++i) {
        move(0.2 + 0.05 * i, 0.3, LaserPointerStyle::pen);
    }
    const int y = point(0, 0.3).y();
    EXPECT_TRUE(shows({QPoint(300, y), QPoint(450, y), QPoint(600, y)}, isRingOrInkYellow));
    EXPECT_TRUE(shows(point(0.6, 0.3) + QPoint(6, 0), isLaserRed));
    EXPECT_TRUE(showsDesk({QPoint(450, y + 30), QPoint(450, y - 30), QPoint(200, y), point(0.4, 0.7)}));
}

TEST_P(LaserOverlayBackdropTest, LaserOffUnmapsTheOverlay) {
    move(0.5, 0.5, LaserPointerStyle::dot);
    ASSERT_NE(controller->laserWindow(), nullptr);
    const auto window = static_cast<unsigned long>(controller->laserWindow()->windowNumber());
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::isWindowMapped(window); }, 5000));
    EXPECT_TRUE(shows(point(0.5, 0.5) + QPoint(6, 0), isLaserRed));

    // What "LASER:OFF" asks of the overlay.
    controller->hideLaser(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !testing::isWindowMapped(window); }, 5000));
    EXPECT_TRUE(showsDesk({point(0.5, 0.5), point(0.5, 0.5) + QPoint(6, 0)}));
}

TEST_P(LaserOverlayBackdropTest, SpotlightShowsItsRingAndLeavesTheWindowVisible) {
    move(0.5, 0.5, LaserPointerStyle::spotlight);
    const QPoint centre = point(0.5, 0.5);
    EXPECT_TRUE(shows({centre + QPoint(140, 0), centre + QPoint(0, -140)}, isRingOrInkYellow));
    EXPECT_TRUE(showsDesk({centre, centre + QPoint(100, 0)}));
    // Beyond the ring the window shows: dimmed where a compositing manager can dim it, untouched where not.
    const std::vector<QPoint> outside = {point(0.05, 0.05), centre + QPoint(200, 0)};
    if (GetParam()) {
        EXPECT_TRUE(shows(outside, isDimmedDesk));
    } else {
        EXPECT_TRUE(showsDesk(outside));
    }
}

// The window itself without a compositing manager: painted red all over, it shows only within its shape,
// and nothing at all with an empty one.
TEST(QtOverlayWindowShapeTest, ShowsOnlyItsShapeAndNothingWhenTheShapeIsEmpty) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    Desk desk;
    desk.setGeometry(screen->geometry());
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
    QtOverlayWindow window(fromQRect(screen->geometry()), [](QPainter& painter, const QSizeF& size) {
        painter.fillRect(QRectF(QPointF(0, 0), size), Qt::red);
    });
    const auto colourAt = [&](int x, int y) { return screen->grabWindow(0).toImage().pixelColor(x, y); };
    const auto waitFor = [&](auto predicate) { return QTest::qWaitFor(predicate, 5000); };

    window.setShape(PixelRegion{{100, 100, 50, 40}});
    window.orderFrontRegardless();
    EXPECT_TRUE(waitFor([&] { return colourAt(120, 120) == QColor(Qt::red); }));
    EXPECT_TRUE(waitFor([&] { return colourAt(160, 120) == kDeskColour && colourAt(600, 400) == kDeskColour; }));

    window.setShape(PixelRegion{});
    window.setNeedsDisplay();
    EXPECT_TRUE(waitFor([&] {
        return colourAt(120, 120) == kDeskColour && colourAt(600, 400) == kDeskColour && colourAt(0, 0) == kDeskColour;
    }));
    EXPECT_TRUE(window.isVisible());

    window.setShape(PixelRegion{{300, 200, 20, 20}, {500, 200, 20, 20}});
    window.setNeedsDisplay(PixelRegion{{300, 200, 20, 20}, {500, 200, 20, 20}});
    EXPECT_TRUE(waitFor([&] { return colourAt(310, 210) == QColor(Qt::red) && colourAt(510, 210) == QColor(Qt::red); }));
    EXPECT_TRUE(waitFor([&] { return colourAt(410, 210) == kDeskColour && colourAt(120, 120) == kDeskColour; }));
}

INSTANTIATE_TEST_SUITE_P(Backdrops, LaserOverlayBackdropTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithCompositor" : "WithoutCompositor";
                         });

}  // namespace
}  // namespace zovovazi
