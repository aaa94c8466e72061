#pragma once

#include "platform/AlertPresenter.h"

class QMessageBox;

namespace zovovazi {

// Alerts as message boxes, raised and activated, shown with open() so that the event loop goes on.
class QtAlertPresenter final : public AlertPresenter {
  public:
    void present(const Alert& alert, ChoiceHandler onChoice) override;

    // The message box of a presentation, for tests that look at it or answer it.
    static QMessageBox* makeMessageBox(const Alert& alert, ChoiceHandler onChoice);
};

}  // namespace zovovazi
