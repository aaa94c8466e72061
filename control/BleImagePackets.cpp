#include "control/BleImagePackets.h"

#include <algorithm>

namespace zovovazi {

void removeQueuedImagePackets(std::deque<Bytes>& queue) {
    std::erase_if(queue, [](const Bytes& packet) { return !packet.empty() && packet.front() == kBleImagePacketMarker; });
}

}  // namespace zovovazi
