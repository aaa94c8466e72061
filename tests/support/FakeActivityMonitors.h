/*
 * Lets a test play the system's activity events by calling the stored handlers directly, on the
 * caller's thread and before the sending method returns. Workspace observers stay registered for
 * the life of their fake. Key and mouse monitors instead last as long as the token returned for
 * them: install() stores the handler in a shared registry under a fresh id, and destroying the
 * token erases it.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/GlobalEventMonitor.h"
#include "platform/WorkspaceNotifications.h"

namespace zovovazi::testing {

// Workspace notifications that the test sends by hand, to every observer at once, as the system would on
// the main queue.
class FakeWorkspaceNotifications final : public WorkspaceNotifications {
  public:
    void observeApplicationActivation(ApplicationActivated handler) override {
        activationHandlers_.push_back(std::move(handler));
    }
    void observeActiveSpaceChange(ActiveSpaceChanged handler) override {
        spaceHandlers_.push_back(std::move(handler));
    }

    void activate(const std::optional<RunningApplication>& application) {
        for (const ApplicationActivated& handler : activationHandlers_) {
            handler(application);
        }
    }
    void changeSpace() {
        for (const ActiveSpaceChanged& handler : spaceHandlers_) {
            handler();
        }
    }

  private:
    std::vector<ApplicationActivated> activationHandlers_;
    std::vector<ActiveSpaceChanged> spaceHandlers_;
};

// Global monitors whose events the test makes up; each event reaches the monitors installed at that time.
class FakeGlobalEventMonitor final : public GlobalEventMonitor {
  public:
    // Refuses every monitor, as a system without them would.
    bool refuses = false;

    std::unique_ptr<EventMonitorToken> addKeyDownMonitor(KeyDown handler) override {
        return install(std::move(handler));
    }
    std::unique_ptr<EventMonitorToken> addMouseUpMonitor(MouseUp handler) override {
        return install(std::move(handler));
    }

    void pressKey(VirtualKeyCode keyCode, InputEventTime time) {
        // Walks a copy of the map, so a handler may drop its own token or add a monitor without
        // disturbing the loop. A monitor added meanwhile first sees the next event, and one
        // removed meanwhile still gets this one.
        for (const auto& [id, handler] : std::map(registry_->keyDown)) {
            handler(keyCode, time);
        }
    }
    void releaseMouse(InputEventTime time) {
        for (const auto& [id, handler] : std::map(registry_->mouseUp)) {
            handler(time);
        }
    }
    std::size_t installedCount() const { return registry_->keyDown.size() + registry_->mouseUp.size(); }

  private:
    struct Registry {
        int nextId = 1;
        std::map<int, KeyDown> keyDown;
        std::map<int, MouseUp> mouseUp;
    };
    class Token final : public EventMonitorToken {
      public:
        Token(std::weak_ptr<Registry> registry, int id) : registry_(std::move(registry)), id_(id) {}
        ~Token() override {
            // The weak reference lets a token outlive the fake monitor; its destruction then does
            // nothing.
            if (const auto registry = registry_.lock()) {
                // Both maps draw ids from one counter, so an id is in at most one of them and the
                // other erase has no effect.
                registry->keyDown.erase(id_);
                registry->mouseUp.erase(id_);
            }
        }

      private:
        std::weak_ptr<Registry> registry_;
        int id_;
    };

    template <typename Handler>
    std::unique_ptr<EventMonitorToken> install(Handler handler) {
        // The handler is dropped and the caller gets a null token; monitors installed earlier keep
        // working.
        if (refuses) {
            return nullptr;
        }
        const int id = registry_->nextId++;
        if constexpr (std::is_same_v<Handler, KeyDown>) {
            registry_->keyDown.emplace(id, std::move(handler));
        } else {
            registry_->mouseUp.emplace(id, std::move(handler));
        }
        return std::make_unique<Token>(registry_, id);
    }

    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace zovovazi::testing
