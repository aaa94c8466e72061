#include "control/BleImagePackets.h"

#include <gtest/gtest.h>

namespace zovovazi {
namespace {

TEST(BleImagePacketsTest, RemovingImagePacketsKeepsTheOthersInOrder) {
    std::deque<Bytes> queue = {{0xAB, 0x01, 0x00, 0x02}, bytesOf("STATE:1"), {}, {0xAB, 0x02, 0x00, 0x00, 0x42},
                               {0xAA, 0x01}, {0xAB, 0x03, 0x00, 0x02}, bytesOf("NOTES:0:AUTH_OK")};
    removeQueuedImagePackets(queue);
    EXPECT_EQ(queue, (std::deque<Bytes>{bytesOf("STATE:1"), {}, {0xAA, 0x01}, bytesOf("NOTES:0:AUTH_OK")}));
}

}  // namespace
}  // namespace zovovazi
