/*
 * Cuts a JPEG into numbered packets for a Bluetooth transfer, with a chunk size worked out from
 * what the receivers accept; the marker that leads each packet is also how queued ones are
 * recognised and removed.
 */
#include "control/BleImagePackets.h"

#include <algorithm>

namespace zovovazi {

namespace {

// The number must fit two bytes, which the limit of 600 chunks ensures: 600 is sent as 0x02, 0x58.
Bytes packetHeader(std::uint8_t kind, std::size_t number) {
    return Bytes{kBleImagePacketMarker, kind, static_cast<std::uint8_t>(number >> 8),
                 static_cast<std::uint8_t>(number & 0xFF)};
}

}  // namespace

void removeQueuedImagePackets(std::deque<Bytes>& queue) {
    std::erase_if(queue, [](const Bytes& packet) { return !packet.empty() && packet.front() == kBleImagePacketMarker; });
}

std::optional<std::size_t> bleImageChunkSize(std::span<const std::size_t> maximumUpdateValueLengths) {
    if (maximumUpdateValueLengths.empty()) {
        return std::nullopt;
    }
    // Update lengths are unsigned: the room after the header is worked out in signed numbers.
    const auto smallest = static_cast<long long>(std::ranges::min(maximumUpdateValueLengths));
    const long long room = smallest - static_cast<long long>(kBleImagePacketHeaderSize);
    if (room < 1) {
        return std::nullopt;
    }
    // Lengths of 23 and 185 give 19, the room in the smaller; 185 alone leaves 181, which is cut
    // to 172.
    return static_cast<std::size_t>(std::min<long long>(room, kMaximumBleImageChunkSize));
}

std::vector<Bytes> makeBleImagePackets(const Bytes& jpeg, std::size_t chunkSize) {
    if (chunkSize == 0) {
        return {};
    }
    // Rounds up: 400 bytes in chunks of 172 make 3 packets of 172, 172 and 56 bytes. An empty
    // image gives 0 and is refused below.
    const std::size_t count = (jpeg.size() + chunkSize - 1) / chunkSize;
    if (count < 1 || count > kMaximumBleImageChunks) {
        return {};
    }
    std::vector<Bytes> packets;
    packets.reserve(count + 2);
    packets.push_back(packetHeader(kBleImageStartPacket, count));
    for (std::size_t index = 0; index < count; ++index) {
        Bytes chunk = packetHeader(kBleImageChunkPacket, index);
        const auto begin = jpeg.begin() + static_cast<std::ptrdiff_t>(index * chunkSize);
        const auto end = jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(jpeg.size(), (index + 1) * chunkSize));
        chunk.insert(chunk.end(), begin, end);
        packets.push_back(std::move(chunk));
    }
    packets.push_back(packetHeader(kBleImageEndPacket, count));
    return packets;
}

}  // namespace zovovazi
