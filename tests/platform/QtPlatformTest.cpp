/*
 * Exercises the Qt side of the platform layer within a running application: painting and showing
 * widgets, the screen list, the main queue and the recorder of the application's own input. Queue
 * tasks run only while events are processed, so those tests post first and then pump the loop
 * until a condition holds. The input test delivers its events directly and needs no pumping.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtOwnInputRecorder.h"
#include "platform/qt/QtScreenList.h"
#include "tests/support/FakePointerLocation.h"

namespace zovovazi {
namespace {


// Gives up after 500 rounds and reports the predicate's last value, so a task that never runs
// fails the test instead of hanging it. The predicate is called repeatedly and should have no side
// effects.
template <typename Predicate>
bool processEventsUntil(Predicate predicate) {
    for (int i = 0; i < 500 && !predicate(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return predicate();
}

// Paints red everywhere except a blue square that covers pixels 10 to 19 on both axes, so (2, 2)
// is red and (15, 15) is blue.
class Swatch : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 0, 0));
        painter.fillRect(QRect(10, 10, 10, 10), QColor(0, 0, 255));
    }
};

TEST(QtPlatformTest, WidgetRendersIntoAnImage) {
    Swatch swatch;
    swatch.resize(40, 30);
    QImage image(swatch.size(), QImage::Format_ARGB32_Premultiplied);
    // The image starts out transparent, so both colours found later must come from the widget's
    // painting.
    image.fill(Qt::transparent);
    swatch.render(&image);
    EXPECT_EQ(image.pixelColor(2, 2), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(15, 15), QColor(0, 0, 255));
}

TEST(QtPlatformTest, TopLevelWindowIsExposed) {
    Swatch swatch;
    swatch.resize(80, 60);
    swatch.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&swatch));
    EXPECT_FALSE(QGuiApplication::primaryScreen()->geometry().isEmpty());
}

TEST(QtPlatformTest, ScreensGiveTheirRectangleInDevicePixels) {
    const testing::FakePointerLocation pointer;
    QtScreenList screens(pointer);
    const std::vector<ScreenDescription> listed = screens.screens();
    ASSERT_FALSE(listed.empty());
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect geometry = primary->geometry();
    const double ratio = primary->devicePixelRatio();
    // Qt gives the geometry in logical units, so position and size are both multiplied by the
    // ratio: at a ratio of 2, a width of 1280 becomes 2560. The primary screen is expected first
    // in the list.
    EXPECT_EQ(listed.front().pixelFrame, (Rect{geometry.x() * ratio, geometry.y() * ratio, geometry.width() * ratio,
                                               geometry.height() * ratio}));
    EXPECT_GT(listed.front().pixelFrame.width, 0);
}

// Expects plain posts to run before tasks with a delay of zero: 2 is posted last, yet comes ahead
// of 3. The cancelled task would leave 99 in the list, and its handle turns inactive as soon as it
// is cancelled.
TEST(QtPlatformTest, MainQueueRunsPostsInOrderAndSkipsCancelledTasks) {
    QtMainQueue queue;
    std::vector<int> order;
    queue.post([&] { order.push_back(1); });
    TaskHandle cancelled = queue.postAfter(0, [&] { order.push_back(99); });
    const TaskHandle third = queue.postAfter(0, [&] { order.push_back(3); });
    queue.post([&] { order.push_back(2); });
    EXPECT_TRUE(cancelled.isActive());
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    ASSERT_TRUE(processEventsUntil([&] { return order.size() >= 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtPlatformTest, MainQueueAcceptsPostsFromOtherThreads) {
    QtMainQueue queue;
    std::atomic<bool> onMainThread{false};
    bool ran = false;
    std::thread worker([&] {
        queue.post([&] {
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            ran = true;
        });
    });
    // The worker ends before the loop is pumped, so the post is complete by then. A task run in
    // place on the worker would leave onMainThread false.
    worker.join();
    ASSERT_TRUE(processEventsUntil([&] { return ran; }));
    EXPECT_TRUE(onMainThread);
}

TEST(QtPlatformTest, MainQueueReadSourceFollowsTheDescriptor) {
    QtMainQueue queue;
    int fds[2];
    // Datagram sockets keep message boundaries, so one send is one successful receive and the
    // expected count is exact.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    int reads = 0;
    TaskHandle source = queue.watchReadable(fds[0], [&] {
        char buffer[8];
        // Drains what is waiting; without MSG_DONTWAIT the second receive would block the main
        // thread.
        while (::recv(fds[0], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            ++reads;
        }
    });
    ASSERT_EQ(::send(fds[1], "x", 1, 0), 1);
    ASSERT_TRUE(processEventsUntil([&] { return reads == 1; }));
    // The watch ends before the descriptors are closed, so it does not outlive the number it
    // watches.
    source.cancel();
    EXPECT_FALSE(source.isActive());
    ::close(fds[0]);
    ::close(fds[1]);
}

// Key presses and mouse releases that reach a window or a menu of the application leave their times; key
// releases and mouse presses, and events after the recorder is gone, do not.
TEST(QtPlatformTest, OwnInputRecorderNotesKeyPressesAndMouseReleases) {
    OwnInputTimes times;
    QWidget window;
    QMenu menu;
    // Sets the time by hand, so each event can be told apart later by its number. The delivery is
    // synchronous, so the temporary event outlives its handling.
    const auto send = [](QObject* receiver, QInputEvent&& event, InputEventTime time) {
        event.setTimestamp(time);
        QCoreApplication::sendEvent(receiver, &event);
    };
    const auto key = [](QEvent::Type type) { return QKeyEvent(type, Qt::Key_Return, Qt::NoModifier); };
    const auto mouse = [](QEvent::Type type) {
        return QMouseEvent(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    };
    {
        // Lives for this block alone; the key press at time 15 is sent after its destruction and
        // must leave no trace.
        QtOwnInputRecorder recorder(times);
        send(&window, key(QEvent::KeyPress), 10);
        send(&menu, key(QEvent::KeyPress), 11);
        send(&window, key(QEvent::KeyRelease), 12);
        send(&menu, mouse(QEvent::MouseButtonPress), 13);
        send(&menu, mouse(QEvent::MouseButtonRelease), 14);
    }
    send(&window, key(QEvent::KeyPress), 15);
    for (const auto& [time, noted] : std::vector<std::pair<InputEventTime, bool>>{
             {10, true}, {11, true}, {12, false}, {13, false}, {14, true}, {15, false}}) {
        EXPECT_EQ(times.contains(time), noted) << time;
    }
}

}  // namespace
}  // namespace zovovazi
