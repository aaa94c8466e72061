/*
 * Records approval prompts in memory so that a test can inspect and answer them. present() creates
 * one shared record, keeps it in prompts and hands the caller a handle to the same record, so what
 * the handle changes is seen by the test at once. Records remain after closing, while
 * visiblePrompts() filters them by their flag. Presenting, refreshing and closing are also noted
 * in the event log if one was given.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "receiver/link/ApprovalPromptPresenter.h"
#include "tests/support/EventLog.h"

namespace zovovazi::testing {

// Prompts that only record what was done with them; a test presses their buttons.
class FakeApprovalPromptPresenter final : public ApprovalPromptPresenter {
  public:
    struct Prompt {
        std::string deviceId;
        std::string deviceName;
        ApprovalChoiceHandler onChoice;
        bool visible = true;
        bool closed = false;
        int contentReplacements = 0;

        // Presses a button, as the panel's later main-loop task does.
        void choose(MacApprovalUserChoice choice) const {
            // The handler may lead to replaceContent() on this same prompt, which overwrites
            // onChoice; the copy keeps the running function alive. Choosing does not hide the
            // prompt by itself: only close() does.
            const ApprovalChoiceHandler handler = onChoice;
            handler(choice);
        }
    };

    explicit FakeApprovalPromptPresenter(EventLog* log = nullptr) : log_(log) {}

    std::unique_ptr<ApprovalPrompt> present(const std::string& deviceId, const std::string& deviceName,
                                            ApprovalChoiceHandler onChoice) override {
        note("prompt.present " + deviceId + " " + deviceName);
        auto prompt = std::make_shared<Prompt>(Prompt{deviceId, deviceName, std::move(onChoice)});
        prompts.push_back(prompt);
        // The handle keeps a plain pointer to this presenter for its notes, so the presenter must
        // outlive any use of the handle.
        return std::make_unique<Handle>(prompt, this);
    }

    // Every prompt ever presented, in order.
    std::vector<std::shared_ptr<Prompt>> prompts;

    std::vector<std::shared_ptr<Prompt>> visiblePrompts() const {
        // A new list is built, so a caller can answer prompts while looping over it even if that
        // presents or closes others.
        std::vector<std::shared_ptr<Prompt>> shown;
        for (const auto& prompt : prompts) {
            if (prompt->visible) {
                shown.push_back(prompt);
            }
        }
        return shown;
    }

  private:
    class Handle final : public ApprovalPrompt {
      public:
        Handle(std::shared_ptr<Prompt> prompt, FakeApprovalPromptPresenter* owner)
            : prompt_(std::move(prompt)), owner_(owner) {}

        bool isVisible() const override { return prompt_->visible; }
        void close() override {
            owner_->note("prompt.close " + prompt_->deviceId);
            prompt_->visible = false;
            prompt_->closed = true;
        }
        void replaceContent(const std::string& deviceName, ApprovalChoiceHandler onChoice) override {
            owner_->note("prompt.refresh " + prompt_->deviceId + " " + deviceName);
            prompt_->deviceName = deviceName;
            prompt_->onChoice = std::move(onChoice);
            ++prompt_->contentReplacements;
        }

      private:
        std::shared_ptr<Prompt> prompt_;
        FakeApprovalPromptPresenter* owner_;
    };

    void note(const std::string& event) {
        if (log_ != nullptr) {
            log_->add(event);
        }
    }

    EventLog* log_;
};

}  // namespace zovovazi::testing
