/*
 * Keeps a list of callbacks and calls them when a change is sent. The signal owns the registry,
 * and each subscription holds only a weak reference and an id, so either may be destroyed first.
 * Destroying, resetting or overwriting a subscription removes its callback.
 */
#include "platform/ChangeSignal.h"

#include <map>
#include <vector>

namespace zovovazi {

struct ChangeSignal::Registry {
    // Ids start at 1, so 0 can mark a subscription that holds nothing.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks;
};

ChangeSignal::Subscription::Subscription(std::weak_ptr<Registry> registry, std::uint64_t id)
    : registry_(std::move(registry)), id_(id) {}

ChangeSignal::Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_) {
    other.id_ = 0;
}

ChangeSignal::Subscription& ChangeSignal::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Ends the subscription held so far; otherwise its callback would stay registered with
        // nothing left to remove it.
        reset();
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

ChangeSignal::Subscription::~Subscription() {
    reset();
}

void ChangeSignal::Subscription::reset() {
    // The lock fails once the signal is gone, and the callbacks went with it, so there is nothing
    // to erase.
    if (const auto registry = registry_.lock()) {
        registry->callbacks.erase(id_);
    }
    registry_.reset();
    id_ = 0;
}

ChangeSignal::ChangeSignal() : registry_(std::make_shared<Registry>()) {}

ChangeSignal::~ChangeSignal() = default;

ChangeSignal::Subscription ChangeSignal::subscribe(Callback callback) {
    const std::uint64_t id = registry_->nextId++;
    registry_->callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
    return Subscription(registry_, id);
}

void ChangeSignal::send() const {
    // Keep the registry and each callback alive for the walk: a callback may unsubscribe itself or others.
    const std::shared_ptr<Registry> registry = registry_;
    // The ids are copied first because a callback may change the map during the walk. Callbacks
    // added meanwhile wait for the next send.
    std::vector<std::uint64_t> ids;
    ids.reserve(registry->callbacks.size());
    for (const auto& entry : registry->callbacks) {
        ids.push_back(entry.first);
    }
    for (const std::uint64_t id : ids) {
        // Looks each id up again: with ids 1, 2 and 3, if callback 1 unsubscribes 2, then 2 is
        // skipped and 3 still runs.
        const auto found = registry->callbacks.find(id);
        if (found == registry->callbacks.end()) {
            continue;
        }
        const std::shared_ptr<Callback> callback = found->second;
        (*callback)();
    }
}

}  // namespace zovovazi
