#pragma once

#include <cstdint>
#include <deque>

#include "platform/Bytes.h"

namespace zovovazi {

// Every packet of a slide-image transfer over Bluetooth begins with this byte.
inline constexpr std::uint8_t kBleImagePacketMarker = 0xAB;

// Takes every packet of a slide-image transfer out of the queue; the other packets keep their order.
void removeQueuedImagePackets(std::deque<Bytes>& queue);

}  // namespace zovovazi
