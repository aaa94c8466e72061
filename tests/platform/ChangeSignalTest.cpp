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
    {
        auto signal = std::make_unique<ChangeSignal>();
        subscription = signal->subscribe([] {});
    }
    subscription.reset();  // Must not touch the destroyed signal.
    SUCCEED();
}

}  // namespace
}  // namespace zovovazi
