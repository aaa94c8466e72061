#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zovovazi {

// The user's answer in the approval prompt.
enum class MacApprovalUserChoice { yesOneHour, always, noOneHour };

// Receives the button the user pressed in a prompt.
using ApprovalChoiceHandler = std::function<void(MacApprovalUserChoice)>;

// One approval prompt on screen. The store closes prompts through close(); it drops a handle without closing
// it only when the prompt is no longer visible, or when the store itself goes.
class ApprovalPrompt {
  public:
    virtual ~ApprovalPrompt() = default;

    virtual bool isVisible() const = 0;
    // Takes the prompt off the screen.
    virtual void close() = 0;
    // Shows another device name in place, without a sound; the buttons then answer through onChoice.
    virtual void replaceContent(const std::string& deviceName, ApprovalChoiceHandler onChoice) = 0;
};

// Puts approval prompts on screen for the trust store.
class ApprovalPromptPresenter {
  public:
    virtual ~ApprovalPromptPresenter() = default;

    // Shows a new prompt asking whether the named device may connect, in front of any other, and beeps
    // once. A button press calls onChoice on a later turn of the main loop, never from within a call made
    // on the presenter or on a prompt. Answers none when no prompt could be shown.
    virtual std::unique_ptr<ApprovalPrompt> present(const std::string& deviceId,
                                                    const std::string& deviceName,
                                                    ApprovalChoiceHandler onChoice) = 0;
};

}  // namespace zovovazi
