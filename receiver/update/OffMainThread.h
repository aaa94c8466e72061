#pragma once

#include <memory>
#include <utility>

#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

// Runs the work on the queue, then hands its result to the continuation on the main queue, as long as the
// receiver still exists. The work must not touch receiver state.
template <typename Work, typename Continuation>
void runOffMainThread(WorkQueue& queue, MainQueue& mainQueue, std::weak_ptr<MacBluetoothReceiver> receiver,
                      Work work, Continuation continuation) {
    queue.async([&mainQueue, receiver = std::move(receiver), work = std::move(work),
                 continuation = std::move(continuation)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        mainQueue.post(
            [receiver = std::move(receiver), continuation = std::move(continuation), result]() mutable {
                if (const auto self = receiver.lock()) {
                    continuation(*self, std::move(*result));
                }
            });
    });
}

}  // namespace zovovazi
