#include "platform/ChangeSignal.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zovovazi {
namespace {

TEST(ChangeSignalTest, SubscribersAreCalledInOrderUntilTheirSubscriptionEnds) {
    ChangeSignal signal;
    std::vector<int> calls;
    auto first = signal.subscribe([&] { calls.push_back(1); });
    auto second = signal.subscribe([&] { calls.push_back(2); });
    signal.send();
    second.reset();
    signal.send();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

TEST(ChangeSignalTest, SubscriberMayUnsubscribeAnotherDuringSend) {
    ChangeSignal signal;
    int laterCalls = 0;
    ChangeSignal::Subscription later;
    auto first = signal.subscribe([&] { later.reset(); });
    later = signal.subscribe([&] { ++laterCalls; });
    signal.send();
    EXPECT_EQ(laterCalls, 0);
}

TEST(ChangeSignalTest, SubscriptionMayOutliveTheSignal) {
    ChangeSignal::Subscription subscription;
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = captured;
    {
        auto signal = std::make_unique<ChangeSignal>();
        subscription = signal->subscribe([captured] {});
        captured.reset();
        EXPECT_FALSE(watched.expired());
    }
    // The callback went with the signal, and resetting the subscription afterwards touches nothing of it
    // (the sanitizers would see a use after free).
    EXPECT_TRUE(watched.expired());
    subscription.reset();
}

}  // namespace
}  // namespace zovovazi
