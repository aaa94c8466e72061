#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/linux/NetlinkInterfaceChanges.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

// The process's open descriptors, by number.
std::set<std::string> openDescriptors() {
    std::set<std::string> descriptors;
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) {
        return descriptors;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::stoi(name) != ::dirfd(directory)) {
            descriptors.insert(name);
        }
    }
    ::closedir(directory);
    return descriptors;
}

TEST(ReceiverLifetimeTest, ADestroyedReceiverLeavesNoDescriptorTimerOrSourceBehind) {
    ReceiverHarness h;
    NetlinkInterfaceChanges networkChanges(h.queue);
    h.interfaceChangeService = &networkChanges;
    UdpPeer phone("127.0.0.2");
    const std::set<std::string> before = openDescriptors();

    MacBluetoothReceiver& receiver = h.start();
    ASSERT_NE(receiver.udpLocalPort(), 0);
    phone.send(receiver.udpLocalPort(), "HELLO:phone-1:Ana's Phone");
    ASSERT_EQ(phone.awaitDatagrams(h.queue, 1), std::vector<std::string>{"AUTH:PENDING"});
    // The receiver holds its UDP socket and its HTTP listener.
    EXPECT_GE(openDescriptors().size(), before.size() + 2);
    EXPECT_GT(h.queue.pendingTaskCount(), 0u);  // The poll, the update schedule, the waiting name write.

    h.stop();
    h.queue.runUntilIdle();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(h.queue.pendingTaskCount(), 0u);
    // The name that waited to be written was written on the way out.
    EXPECT_EQ(h.defaults.json().at("zovovazi.knownDeviceNames").at("phone-1"), "Ana's Phone");
}

}  // namespace
}  // namespace zovovazi::testing
