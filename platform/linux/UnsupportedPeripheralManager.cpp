#include "platform/linux/UnsupportedPeripheralManager.h"

namespace zovovazi {

UnsupportedPeripheralManager::UnsupportedPeripheralManager(std::weak_ptr<PeripheralManagerDelegate> delegate,
                                                           MainQueue& queue) {
    // A manager always reports its first state after it was created, never from within its creation.
    queue.post([delegate = std::move(delegate)] {
        if (const auto strong = delegate.lock()) {
            strong->peripheralManagerDidUpdateState();
        }
    });
}

}  // namespace zovovazi
