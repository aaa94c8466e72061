#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zovovazi {

// A message for the user with a choice of buttons. The texts are shown as plain text, never as markup.
struct Alert {
    std::string messageText;
    std::string informativeText;
    // From the first, the default, to the last.
    std::vector<std::string> buttons;

    friend bool operator==(const Alert&, const Alert&) = default;
};

// Shows alerts in front of every other window without blocking the main queue. Main thread only.
class AlertPresenter {
  public:
    // The index of the chosen button; the last button when the alert is dismissed otherwise.
    using ChoiceHandler = std::function<void(std::size_t buttonIndex)>;

    virtual ~AlertPresenter() = default;
    // Shows the alert and calls the handler on the main thread once the user has chosen.
    virtual void present(const Alert& alert, ChoiceHandler onChoice) = 0;
};

}  // namespace zovovazi
