#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/Bytes.h"

namespace zovovazi {

// Every packet of a slide-image transfer over Bluetooth begins with this byte.
inline constexpr std::uint8_t kBleImagePacketMarker = 0xAB;
inline constexpr std::uint8_t kBleImageStartPacket = 0x01;
inline constexpr std::uint8_t kBleImageChunkPacket = 0x02;
inline constexpr std::uint8_t kBleImageEndPacket = 0x03;
// The marker, the kind and a two-byte number precede the image bytes of a chunk.
inline constexpr std::size_t kBleImagePacketHeaderSize = 4;
// At most this many image bytes go into one chunk, and at most this many chunks make one transfer.
inline constexpr std::size_t kMaximumBleImageChunkSize = 172;
inline constexpr std::size_t kMaximumBleImageChunks = 600;

// Takes every packet of a slide-image transfer out of the queue; the other packets keep their order.
void removeQueuedImagePackets(std::deque<Bytes>& queue);

// The image bytes per chunk for centrals with these update lengths: what fits the smallest of them after the
// header, at most 172. None when no chunk packet fits one of them (an update length below 5) or there is no
// central.
std::optional<std::size_t> bleImageChunkSize(std::span<const std::size_t> maximumUpdateValueLengths);

// The transfer of the image in chunks of that size: the start packet with the number of chunks N, the
// chunks 0 to N - 1, the end packet with N again; numbers as two bytes, the high one first. Nothing when N
// is not between 1 and 600 (an empty image, or one too large) or the chunk size is 0.
std::vector<Bytes> makeBleImagePackets(const Bytes& jpeg, std::size_t chunkSize);

}  // namespace zovovazi
