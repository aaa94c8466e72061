/*
 * Checks how an image is cut into packets for sending over Bluetooth LE, and how packets still
 * queued are dropped. A transfer is a start packet, the numbered chunks and an end packet, each
 * opening with the same four-byte header: 0xAB, the kind (1 start, 2 chunk, 3 end) and a 16-bit
 * number, high byte first. The tests follow the order of use: drop old image packets, derive the
 * chunk size from the update lengths, then cut the image.
 */
#include "control/BleImagePackets.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

namespace zovovazi {
namespace {

TEST(BleImagePacketsTest, RemovingImagePacketsKeepsTheOthersInOrder) {
    // The first byte decides: packets that open with 0xAB go, whatever their kind. Text, the empty
    // packet and the one that opens with 0xAA stay, so an empty entry must not be read at index 0.
    std::deque<Bytes> queue = {{0xAB, 0x01, 0x00, 0x02}, bytesOf("STATE:1"), {}, {0xAB, 0x02, 0x00, 0x00, 0x42},
                               {0xAA, 0x01}, {0xAB, 0x03, 0x00, 0x02}, bytesOf("NOTES:0:AUTH_OK")};
    removeQueuedImagePackets(queue);
    EXPECT_EQ(queue, (std::deque<Bytes>{bytesOf("STATE:1"), {}, {0xAA, 0x01}, bytesOf("NOTES:0:AUTH_OK")}));
}

struct ChunkSizeCase {
    std::vector<std::size_t> updateLengths;
    // Empty when no length is given or the smallest leaves no room for a data byte after the
    // header.
    std::optional<std::size_t> chunkSize;

    friend void PrintTo(const ChunkSizeCase& c, std::ostream* os) {
        for (const std::size_t length : c.updateLengths) {
            *os << length << " ";
        }
    }
};

class BleImageChunkSizeTest : public ::testing::TestWithParam<ChunkSizeCase> {};

TEST_P(BleImageChunkSizeTest, FitsTheSmallestUpdateLengthAfterTheHeader) {
    EXPECT_EQ(bleImageChunkSize(GetParam().updateLengths), GetParam().chunkSize);
}

// The smallest length less 4, capped at 172: 185 leaves 181 and is cut to 172, 176 gives exactly
// 172, 23 gives 19 and 5 gives 1. A length of 4 leaves nothing.
INSTANTIATE_TEST_SUITE_P(UpdateLengths, BleImageChunkSizeTest,
                         ::testing::Values(ChunkSizeCase{{185, 244}, 172}, ChunkSizeCase{{244, 185}, 172},
                                           ChunkSizeCase{{512}, 172}, ChunkSizeCase{{176}, 172},
                                           ChunkSizeCase{{185, 23}, 19}, ChunkSizeCase{{20}, 16},
                                           ChunkSizeCase{{5}, 1}, ChunkSizeCase{{4}, std::nullopt},
                                           ChunkSizeCase{{244, 0}, std::nullopt}, ChunkSizeCase{{}, std::nullopt}));

// The values wrap from 255 to 0. As 172 does not divide evenly into 256, neighbouring full chunks
// differ, and swapped ones would show.
Bytes numberedBytes(std::size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

TEST(BleImagePacketsTest, ATransferIsTheStartTheChunksInOrderAndTheEnd) {
    const Bytes jpeg = numberedBytes(30'000);
    const std::vector<Bytes> packets = makeBleImagePackets(jpeg, 172);
    // 174 full chunks hold 29,928 bytes and one more holds the last 72, so 175 chunks plus start
    // and end make 177. The start and end packets carry that chunk count, 0xAF.
    ASSERT_EQ(packets.size(), 177u);
    EXPECT_EQ(packets.front(), (Bytes{0xAB, 0x01, 0x00, 0xAF}));
    EXPECT_EQ(packets.back(), (Bytes{0xAB, 0x03, 0x00, 0xAF}));
    Bytes joined;
    for (std::size_t index = 0; index < 175; ++index) {
        const Bytes& chunk = packets[index + 1];
        // Guards the iterator arithmetic below, which needs the four header bytes to be there.
        ASSERT_GE(chunk.size(), 5u);
        EXPECT_EQ((Bytes(chunk.begin(), chunk.begin() + 4)),
                  (Bytes{0xAB, 0x02, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)}));
        EXPECT_EQ(chunk.size(), index < 174 ? 176u : 76u) << index;
        joined.insert(joined.end(), chunk.begin() + 4, chunk.end());
    }
    // Chunks count from 0, so the last one is 174, or 0xAE, one less than the count in the end
    // packet.
    EXPECT_EQ(packets[175][3], 0xAE);
    EXPECT_EQ(joined, jpeg);
}

struct PacketCountCase {
    std::size_t imageSize;
    std::size_t chunkSize;
    std::size_t chunks;  // 0: no transfer
    std::size_t lastChunkBytes;

    friend void PrintTo(const PacketCountCase& c, std::ostream* os) { *os << c.imageSize << " in " << c.chunkSize; }
};

class BleImagePacketCountTest : public ::testing::TestWithParam<PacketCountCase> {};

TEST_P(BleImagePacketCountTest, CutsTheImageIntoAtMost600Chunks) {
    const PacketCountCase& c = GetParam();
    const std::vector<Bytes> packets = makeBleImagePackets(numberedBytes(c.imageSize), c.chunkSize);
    if (c.chunks == 0) {
        EXPECT_TRUE(packets.empty());
        return;
    }
    ASSERT_EQ(packets.size(), c.chunks + 2);
    // The last chunk sits just before the end packet.
    EXPECT_EQ(packets[packets.size() - 2].size(), 4 + c.lastChunkBytes);
}

// 600 chunks of 172 bytes hold 103,200 bytes; one byte more would need a 601st, and the result is
// then empty, not a shortened image. An empty image and a chunk size of 0 give no packets either.
INSTANTIATE_TEST_SUITE_P(Images, BleImagePacketCountTest,
                         ::testing::Values(PacketCountCase{172, 172, 1, 172}, PacketCountCase{173, 172, 2, 1},
                                           PacketCountCase{1, 172, 1, 1}, PacketCountCase{103'200, 172, 600, 172},
                                           PacketCountCase{103'201, 172, 0, 0}, PacketCountCase{120'000, 172, 0, 0},
                                           PacketCountCase{0, 172, 0, 0}, PacketCountCase{100, 0, 0, 0},
                                           PacketCountCase{600, 1, 600, 1}));

}  // namespace
}  // namespace zovovazi
