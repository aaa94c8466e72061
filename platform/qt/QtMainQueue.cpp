/*
 * Runs tasks on the Qt event loop by tying each one to a QObject that lives under a shared context
 * object. Timers and notifiers are children of that context, and the returned handles reach them
 * through a control that notices when they are gone. A one-shot timer disposes of itself after
 * firing; the others run until cancelled or until the queue is destroyed.
 */
#include "platform/qt/QtMainQueue.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zovovazi {

namespace {

// Rounds up so that a delay is not cut short: 0.0101 s gives 11 ms. Zero, negative and NaN delays
// give 0, and delays too long for an int are capped at its maximum.
int toMilliseconds(double seconds) {
    if (!(seconds > 0)) {
        return 0;
    }
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                      : static_cast<int>(ms);
}

// Controls a QObject-based task (timer or notifier). Cancelling deletes the object, which stops it.
class QObjectControl final : public TaskControl {
  public:
    explicit QObjectControl(QObject* object) : object_(object) {}

    // Stops the object at once, because deleteLater() acts only when the event loop runs again and
    // the task could fire before then. Clearing the pointer first makes a second cancel do
    // nothing.
    void cancel() override {
        if (object_) {
            QObject* object = object_.data();
            object_.clear();
            if (auto* timer = qobject_cast<QTimer*>(object)) {
                timer->stop();
            } else if (auto* notifier = qobject_cast<QSocketNotifier*>(object)) {
                notifier->setEnabled(false);
            }
            object->deleteLater();
        }
    }

    bool isActive() const override { return !object_.isNull(); }

    // Called when a one-shot timer fires, before its task, so that inside the task the handle's
    // control is already inactive and cancelling has no effect.
    void finished() { object_.clear(); }

  private:
    QPointer<QObject> object_;
};

}  // namespace

QtMainQueue::QtMainQueue() = default;

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Task task) {
    // Queued even when called on the main thread, so the task does not run inside post().
    QMetaObject::invokeMethod(
        &context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

TaskHandle QtMainQueue::postAfter(double delaySeconds, Task task) {
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto control = std::make_shared<QObjectControl>(timer);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, weak = std::weak_ptr<QObjectControl>(control), task = std::move(task)] {
                         if (auto strong = weak.lock()) {
                             strong->finished();
                         }
                         // Deletion waits for the event loop, so the task, which this lambda owns,
                         // outlives its own run.
                         timer->deleteLater();
                         task();
                     });
    timer->start(toMilliseconds(delaySeconds));
    return TaskHandle(control);
}

TaskHandle QtMainQueue::scheduleRepeating(double intervalSeconds, double toleranceSeconds, Task task) {
    auto* timer = new QTimer(&context_);
    // An interval of 0 would fire on every pass of the event loop, hence at least 1 ms.
    const int interval = std::max(1, toMilliseconds(intervalSeconds));
    // Qt's coarse timers may fire up to 5% late; take them only when the caller allows that much.
    timer->setTimerType(toleranceSeconds >= intervalSeconds * 0.05 ? Qt::CoarseTimer : Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [task = std::move(task)] { task(); });
    timer->start(interval);
    return TaskHandle(std::make_shared<QObjectControl>(timer));
}

// The notifier keeps firing while unread data remains, so the task must read from the descriptor.
TaskHandle QtMainQueue::watchReadable(int fd, Task onReadable) {
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, &context_);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onReadable = std::move(onReadable)] { onReadable(); });
    notifier->setEnabled(true);
    return TaskHandle(std::make_shared<QObjectControl>(notifier));
}

}  // namespace zovovazi
