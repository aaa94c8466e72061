#pragma once

#include <QObject>

#include "platform/OwnInputTimes.h"

namespace zovovazi {

// Notes the time of every key press and mouse release that reaches one of the application's windows or
// menus, as an event filter of the whole application. Needs a QGuiApplication, which must outlive it.
class QtOwnInputRecorder final : public QObject {
  public:
    explicit QtOwnInputRecorder(OwnInputTimes& times);
    ~QtOwnInputRecorder() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    OwnInputTimes& times_;
};

}  // namespace zovovazi
