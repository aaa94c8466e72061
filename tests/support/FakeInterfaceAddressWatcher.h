/*
 * Hands out watches whose callbacks run synchronously inside announceChange(). The control given
 * to each returned handle also stays in the list here; cancelling only sets a flag, which
 * announcing and counting both check.
 */
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/InterfaceAddressWatcher.h"

namespace zovovazi::testing {

// Address changes that the test announces.
class FakeInterfaceAddressWatcher final : public InterfaceAddressWatcher {
  public:
    TaskHandle watch(std::function<void()> onChange) override {
        auto control = std::make_shared<Watch>(std::move(onChange));
        watches_.push_back(control);
        return TaskHandle(control);
    }

    // Tells every live watch that the addresses changed, as the main queue would.
    void announceChange() {
        // Iterates over a copy, since a callback may call watch() and so reallocate watches_; a
        // watch added meanwhile first hears the next announcement.
        const std::vector<std::shared_ptr<Watch>> watches = watches_;
        for (const auto& watch : watches) {
            // Checked just before each call, so a watch cancelled by an earlier callback of the
            // same round stays silent.
            if (watch->isActive()) {
                const std::function<void()> onChange = watch->onChange;
                onChange();
            }
        }
    }

    std::size_t liveWatchCount() const {
        std::size_t live = 0;
        for (const auto& watch : watches_) {
            live += watch->isActive() ? 1 : 0;
        }
        return live;
    }

  private:
    struct Watch final : TaskControl {
        explicit Watch(std::function<void()> handler) : onChange(std::move(handler)) {}
        void cancel() override { cancelled = true; }
        bool isActive() const override { return !cancelled; }

        std::function<void()> onChange;
        bool cancelled = false;
    };

    std::vector<std::shared_ptr<Watch>> watches_;
};

}  // namespace zovovazi::testing
