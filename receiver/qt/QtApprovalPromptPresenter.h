#pragma once

#include <functional>

#include "platform/MainQueue.h"
#include "receiver/link/ApprovalPromptPresenter.h"

namespace zovovazi {

// Approval prompts as borderless panels that float above every window near the top of the main screen,
// shown without taking focus. Each new prompt beeps once.
class QtApprovalPromptPresenter final : public ApprovalPromptPresenter {
  public:
    // The beep is the system's unless a test gives its own.
    explicit QtApprovalPromptPresenter(MainQueue& mainQueue, std::function<void()> beep = {});

    std::unique_ptr<ApprovalPrompt> present(const std::string& deviceId, const std::string& deviceName,
                                            ApprovalChoiceHandler onChoice) override;

  private:
    MainQueue& mainQueue_;
    std::function<void()> beep_;
};

}  // namespace zovovazi
