#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtScreenList.h"
#include "tests/support/FakePointerLocation.h"

namespace zovovazi {
namespace {


template <typename Predicate>
bool processEventsUntil(Predicate predicate) {
    for (int i = 0; i < 500 && !predicate(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return predicate();
}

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
    EXPECT_EQ(listed.front().pixelFrame, (Rect{geometry.x() * ratio, geometry.y() * ratio, geometry.width() * ratio,
                                               geometry.height() * ratio}));
    EXPECT_GT(listed.front().pixelFrame.width, 0);
}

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
    worker.join();
    ASSERT_TRUE(processEventsUntil([&] { return ran; }));
    EXPECT_TRUE(onMainThread);
}

TEST(QtPlatformTest, MainQueueReadSourceFollowsTheDescriptor) {
    QtMainQueue queue;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    int reads = 0;
    TaskHandle source = queue.watchReadable(fds[0], [&] {
        char buffer[8];
        while (::recv(fds[0], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            ++reads;
        }
    });
    ASSERT_EQ(::send(fds[1], "x", 1, 0), 1);
    ASSERT_TRUE(processEventsUntil([&] { return reads == 1; }));
    source.cancel();
    EXPECT_FALSE(source.isActive());
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace zovovazi
