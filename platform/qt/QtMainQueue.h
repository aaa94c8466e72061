#pragma once

#include <QObject>

#include "platform/MainQueue.h"

namespace zovovazi {

// The main queue on the Qt event loop of the thread that creates it (the GUI thread): queued invocations,
// QTimer and QSocketNotifier. Tasks still pending when the queue is destroyed are dropped.
class QtMainQueue final : public MainQueue {
  public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Task task) override;
    TaskHandle postAfter(double delaySeconds, Task task) override;
    TaskHandle scheduleRepeating(double intervalSeconds, double toleranceSeconds, Task task) override;
    TaskHandle watchReadable(int fd, Task onReadable) override;

  private:
    QObject context_;  // Owns every timer and notifier; lives on the main thread.
};

}  // namespace zovovazi
