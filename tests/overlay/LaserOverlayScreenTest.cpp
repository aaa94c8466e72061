#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "overlay/MacLaserOverlayWindowController.h"
#include "platform/qt/QtGeometry.h"
#include "platform/qt/QtScreenList.h"
#include "tests/overlay/OverlayScreenServices.h"
#include "tests/overlay/XTestClick.h"

namespace zovovazi {
namespace {

// An ordinary window filling the screen beneath the overlay; it remembers where it was clicked.
class Desk final : public QWidget {
  public:
    std::vector<QPoint> presses;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 128, 0));
    }
    void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->position().toPoint()); }
};

// One frame of the screen, at 60 Hz.
constexpr double kFrame = 1.0 / 60;

// The X server answers in its own time; Qt's events are processed while waiting for it.
template <typename Predicate>
bool processEventsUntil(Predicate predicate) {
    return QTest::qWaitFor(predicate, 5000);
}

QWindow* overlayWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->flags().testFlag(Qt::WindowTransparentForInput)) {
            return window;
        }
    }
    return nullptr;
}

bool isLaserRed(const QColor& colour) {
    return colour.red() > 200 && colour.green() < 100 && colour.blue() < 100;
}

// What a person sees at a spot of the screen: taken from the display, not from the window.
QColor onScreen(QScreen* screen, QPoint point) {
    return screen->grabWindow(0).toImage().pixelColor(point - screen->geometry().topLeft());
}

// The overlay controller with real Qt windows, over a desk window that fills the primary screen.
struct OverlayOverDesk {
    explicit OverlayOverDesk(bool catMode) {
        services.defaults.setBoolean(kCatwhirlEnabledDefaultsKey, catMode);
        controller = services.makeController();
        desk.setGeometry(geometry);
        desk.show();
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    QRect geometry = screen ? screen->geometry() : QRect();
    Desk desk;
    testing::OverlayScreenServices services;
    testing::FakeClock& clock = services.clock;
    testing::ManualMainQueue& mainQueue = services.mainQueue;
    std::unique_ptr<MacLaserOverlayWindowController> controller;
};

TEST(LaserOverlayScreenTest, ScreenListDescribesTheDisplay) {
    testing::OverlayScreenServices services;
    ASSERT_TRUE(services.pointer.position());
    QtScreenList& screens = services.screens;
    const std::vector<ScreenDescription> all = screens.screens();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().frame, (Rect{0, 0, 1280, 800}));
    ASSERT_TRUE(all.front().displayID);
    EXPECT_EQ(screens.mainDisplayID(), *all.front().displayID);
    const auto main = screens.mainScreen();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->identity, all.front().identity);
    EXPECT_EQ(main->frame, all.front().frame);
}

TEST(LaserOverlayScreenTest, OverlayCoversTheScreenAndLetsClicksThrough) {
    OverlayOverDesk rig(false);
    QScreen* screen = rig.screen;
    ASSERT_NE(screen, nullptr);
    const QRect geometry = rig.geometry;
    Desk& desk = rig.desk;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
    desk.activateWindow();
    processEventsUntil([&] { return QGuiApplication::focusWindow() == desk.windowHandle(); });
    MacLaserOverlayWindowController& controller = *rig.controller;
    const testing::FakeClock& clock = rig.clock;

    controller.showLaser(0.1, 0.1, LaserPointerStyle::dot, clock.uptimeNanoseconds());
    ASSERT_NE(controller.laserWindow(), nullptr);
    QWindow* overlay = overlayWindow();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
    EXPECT_EQ(overlay->geometry(), geometry);
    EXPECT_EQ(controller.laserWindow()->frame(), fromQRect(geometry));
    EXPECT_GT(controller.laserWindow()->windowNumber(), 0);
    EXPECT_NE(QGuiApplication::focusWindow(), overlay);

    // The dot shows on the screen where the laser points, near one corner and then near the opposite one.
    const QPoint nearTopLeft = geometry.topLeft() + QPoint(geometry.width() / 10 + 6, geometry.height() / 10);
    const QPoint nearBottomRight =
        geometry.topLeft() + QPoint(geometry.width() * 9 / 10 + 6, geometry.height() * 9 / 10);
    EXPECT_TRUE(processEventsUntil([&] { return isLaserRed(onScreen(screen, nearTopLeft)); }));
    controller.showLaser(0.9, 0.9, LaserPointerStyle::dot, clock.uptimeNanoseconds());
    rig.mainQueue.advance(kFrame);  // The move is drawn with the next frame.
    EXPECT_TRUE(processEventsUntil([&] {
        return isLaserRed(onScreen(screen, nearBottomRight)) && !isLaserRed(onScreen(screen, nearTopLeft));
    }));

    // A click on the overlay, even right on the dot, reaches the window beneath.
    const QPoint centre = geometry.center();
    ASSERT_TRUE(testing::clickOnScreen(centre.x(), centre.y()));
    ASSERT_TRUE(processEventsUntil([&] { return !desk.presses.empty(); }));
    EXPECT_EQ(desk.presses.front(), desk.mapFromGlobal(centre));
    ASSERT_TRUE(testing::clickOnScreen(nearBottomRight.x(), nearBottomRight.y()));
    ASSERT_TRUE(processEventsUntil([&] { return desk.presses.size() == 2; }));
    EXPECT_NE(QGuiApplication::focusWindow(), overlay);

    controller.hideLaser(true);
    EXPECT_TRUE(processEventsUntil([&] { return !overlay->isVisible(); }));
}

TEST(LaserOverlayScreenTest, CatComesToTheDotAndTheWindowWithdrawsOnceItHasRunOff) {
    OverlayOverDesk rig(true);
    QScreen* screen = rig.screen;
    ASSERT_NE(screen, nullptr);
    const QRect geometry = rig.geometry;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.desk));
    MacLaserOverlayWindowController& controller = *rig.controller;
    const testing::FakeClock& clock = rig.clock;
    controller.warmUpOverlayWindow();

    controller.showLaser(0.5, 0.5, LaserPointerStyle::dot, clock.uptimeNanoseconds());
    ASSERT_TRUE(controller.catwhirl().activeCat);
    QWindow* overlay = overlayWindow();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));

    // The cat's outline shows beside the dot once it has run there.
    const auto outline = CatwhirlSpriteAtlas::parseHexRGBA(controller.catwhirl().activeCat->profile.outline);
    const QColor outlineColour(outline[0], outline[1], outline[2]);
    const QPoint dot = geometry.center();
    const auto catBesideTheDot = [&] {
        const QImage shot = screen->grabWindow(0).toImage();
        for (int y = dot.y() - 140; y < dot.y() + 20; y += 2) {
            for (int x = dot.x() - 250; x < dot.x() + 250; x += 2) {
                if (shot.pixelColor(x - geometry.left(), y - geometry.top()) == outlineColour) {
                    return true;
                }
            }
        }
        return false;
    };
    // The cat's steps bring it from the stage edge to the dot within a few seconds of its clock.
    bool arrived = false;
    for (int tenth = 0; tenth < 100 && !arrived; ++tenth) {
        rig.mainQueue.advance(0.1);
        QCoreApplication::processEvents();
        arrived = catBesideTheDot();
    }
    EXPECT_TRUE(arrived || processEventsUntil(catBesideTheDot));

    controller.hideLaser(false);
    EXPECT_TRUE(controller.laserWindow()->isVisible());
    rig.mainQueue.advance(5.0);
    EXPECT_FALSE(controller.catwhirl().hasVisibleEntities());
    EXPECT_TRUE(processEventsUntil([&] { return !overlay->isVisible(); }));
}

// The trail's steps run on a virtual clock; the window and the screen are real.
TEST(LaserOverlayScreenTest, TrailShowsOnTheScreenAndTheWindowWithdrawsOnceItFaded) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect geometry = screen->geometry();
    Desk desk;
    desk.setGeometry(geometry);
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));

    testing::OverlayScreenServices services;
    services.defaults.setBoolean(kLaserTrailsEnabledDefaultsKey, true);
    services.defaults.setString(kLaserTrailStyleDefaultsKey, "COMET");
    const auto made = services.makeController();
    MacLaserOverlayWindowController& controller = *made;
    testing::FakeClock& clock = services.clock;
    testing::ManualMainQueue& mainQueue = services.mainQueue;

    for (int i = 0; i <= 10; ++i) {
        controller.showLaser(0.2 + 0.02 * i, 0.5, LaserPointerStyle::dot, clock.uptimeNanoseconds());
    }
    mainQueue.advance(kFrame);  // The moves after the first are drawn with the next frame.
    QWindow* overlay = overlayWindow();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
    // On the ribbon's red body, well behind the dot.
    const QPoint onTrail = geometry.topLeft() + QPoint(geometry.width() / 4, geometry.height() / 2 + 3);
    EXPECT_TRUE(processEventsUntil([&] { return isLaserRed(onScreen(screen, onTrail)); }));

    // The laser goes off: the trail fades with the window up, then the window withdraws.
    controller.hideLaser(false);
    mainQueue.advance(0.2);
    EXPECT_TRUE(overlay->isVisible());
    mainQueue.advance(0.3);
    EXPECT_FALSE(controller.laserTrail().hasVisibleTrail());
    EXPECT_TRUE(processEventsUntil([&] { return !overlay->isVisible(); }));
    EXPECT_TRUE(processEventsUntil([&] { return onScreen(screen, onTrail) == QColor(0, 128, 0); }));
}

}  // namespace
}  // namespace zovovazi
