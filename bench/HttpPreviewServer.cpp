// The receiver's HTTP server on a Qt main loop, for the slide-preview load harness (http-preview-load.sh):
// real clock, main queue and work queues, fakes for everything else, a trusted device and a 960-wide JPEG
// as the cached slide.
//
// Usage: http_preview_server PORT JPEG_PATH
// Writes the JPEG it serves to JPEG_PATH (so that the baseline serves the same bytes), prints "listening"
// once it accepts connections, and runs until it is stopped.

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include "platform/NumberParsing.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/ThreadWorkQueues.h"
#include "platform/qt/QtMainQueue.h"
#include "tests/support/ReceiverHarness.h"

namespace {

constexpr int kSlideWidth = 960;
constexpr int kSlideHeight = 600;
constexpr int kJpegQuality = 72;

// A slide with a gradient, shapes and text, so that the JPEG has a realistic size.
QByteArray slideJpeg() {
    QImage image(kSlideWidth, kSlideHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, kSlideWidth, kSlideHeight);
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(QRect(60, 60, 840, 120), Qt::AlignLeft, "Quarterly review");
    font.setPixelSize(26);
    painter.setFont(font);
    for (int line = 0; line < 8; ++line) {
        painter.drawText(QRect(90, 200 + line * 44, 800, 40), Qt::AlignLeft,
                         QString("Point %1: figures, milestones and the next steps").arg(line + 1));
    }
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(i * 30, 180, 230));
        painter.drawEllipse(QPoint(760 + (i % 4) * 45, 420 + (i / 4) * 45), 18, 18);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", kJpegQuality);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zovovazi;
    const std::optional<std::int32_t> port = argc == 3 ? numbers::parseInt32(argv[1]) : std::nullopt;
    if (!port || *port <= 0 || *port > 65535) {
        std::fprintf(stderr, "usage: %s PORT JPEG_PATH\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);

    const QByteArray jpeg = slideJpeg();
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    file.close();

    SystemClock clock;
    QtMainQueue mainQueue;
    ThreadWorkQueues workQueues;
    testing::ReceiverHarness harness;
    harness.clockService = &clock;
    harness.mainQueueService = &mainQueue;
    harness.workQueueService = &workQueues;
    harness.ports.http = static_cast<std::uint16_t>(*port);
    MacBluetoothReceiver& receiver = harness.start();
    if (receiver.httpLocalPort() == 0) {
        std::fprintf(stderr, "cannot listen on port %d\n", *port);
        return 1;
    }
    receiver.approvalStore().setDecisionDirect("bench-phone", "Bench Phone", MacApprovalUserChoice::always);
    receiver.capture.cachedSlideJPEG.assign(jpeg.begin(), jpeg.end());
    std::printf("listening %zu\n", receiver.capture.cachedSlideJPEG.size());
    std::fflush(stdout);
    return QGuiApplication::exec();
}
