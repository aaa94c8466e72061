#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zovovazi {

// "Object will change" notification of an observable object: views subscribe and re-render when it fires.
class ChangeSignal {
  public:
    using Callback = std::function<void()>;
    struct Registry;

    // Keeps a subscription alive; destroying or resetting it unsubscribes. It may outlive the signal.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();
        void reset();

      private:
        friend class ChangeSignal;
        Subscription(std::weak_ptr<Registry> registry, std::uint64_t id);
        std::weak_ptr<Registry> registry_;
        std::uint64_t id_ = 0;
    };

    ChangeSignal();
    ~ChangeSignal();
    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

    [[nodiscard]] Subscription subscribe(Callback callback);

    // Calls every subscriber in subscription order. Subscribers may subscribe or unsubscribe meanwhile: one
    // removed during the send is not called any more, one added is called from the next send on.
    void send() const;

  private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace zovovazi
