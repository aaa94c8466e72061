/*
 * Checks how the receiver presents its host: the address and name it detects, and the DNS service
 * record it publishes from them. A test changes the fake network in the harness, calls the
 * receiver, then reads the getters and the fake DNS list. Withdrawn records stay in that list, so
 * its size counts publications so far while liveCount() counts those still standing. The network
 * has to be set before the call that detects it, since the receiver keeps the last detected
 * values.
 */
#include <gtest/gtest.h>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

class HostIdentityTest : public ::testing::Test {
  protected:
    // The colon in the name matters because host lines use colons as separators. Of the three
    // addresses, eth0 is expected since the default route names it; loopback stands first in the
    // list and must not win.
    HostIdentityTest() {
        h.hostNetwork.name = "Studio:Main";
        h.hostNetwork.addresses = {{"lo", "127.0.0.1"}, {"eth0", "192.168.1.20"}, {"wlan0", "10.0.0.7"}};
        h.hostNetwork.defaultRoute = "eth0";
    }

    // Returns the first record that is not withdrawn. It throws when there is none, as a reference
    // has to refer to something.
    const DnsServiceRecord& liveRecord() const {
        for (const auto& entry : h.dns.records) {
            if (!entry->withdrawn) {
                return entry->record;
            }
        }
        throw std::logic_error("no record is published");
    }

    ReceiverHarness h;
};

TEST_F(HostIdentityTest, StartUpPublishesTheRecordWithTheCurrentIdentity) {
    MacBluetoothReceiver& receiver = h.start();
    EXPECT_EQ(receiver.localIPAddress(), "192.168.1.20");
    EXPECT_EQ(receiver.hostDisplayName(), "Studio-Main");
    ASSERT_EQ(h.dns.liveCount(), 1u);
    const DnsServiceRecord& record = liveRecord();
    EXPECT_EQ(record.domain, "local.");
    EXPECT_EQ(record.type, "_zovovazi._udp.");
    EXPECT_EQ(record.name, "Zovovazi-" + receiver.hostId());
    EXPECT_EQ(record.port, 49876);
    EXPECT_FALSE(record.includePeerToPeer);
    // Compared as an ordered list, so the position of each pair counts; later tests read the
    // address as txt[2].
    const std::vector<std::pair<std::string, std::string>> txt = {
        {"id", receiver.hostId()}, {"name", "Studio-Main"}, {"ip", "192.168.1.20"}, {"plat", "MAC"}, {"proto", "1"}};
    EXPECT_EQ(record.txt, txt);
    EXPECT_EQ(receiver.hostBeaconPayload(), "HOST:" + receiver.hostId() + ":Studio-Main:192.168.1.20:MAC");

    // The record goes after the peripheral manager is created and before Accessibility is asked.
    const auto& events = h.log.events();
    // Gives the position of the first matching event, or the number of events if there is no
    // match.
    const auto at = [&](const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    };
    EXPECT_LT(at("peripheral.create"), at("dns.publish"));
    EXPECT_LT(at("dns.publish"), at("permissions.accessibility(prompt)"));
}

TEST_F(HostIdentityTest, WithoutAUsableAddressTheLastOneStaysAndTheNameFallsBack) {
    h.hostNetwork.name = std::nullopt;
    // 169.254.x.x is link-local and does not count as usable, so the address stays at its loopback
    // start value.
    h.hostNetwork.addresses = {{"eth0", "169.254.3.4"}};
    MacBluetoothReceiver& receiver = h.start();
    EXPECT_EQ(receiver.localIPAddress(), "127.0.0.1");
    EXPECT_EQ(receiver.hostDisplayName(), "Mac");
    EXPECT_EQ(receiver.bleAdvertisedLocalName(), "QV#" + receiver.hostId() + ":Mac");
}

TEST_F(HostIdentityTest, DisablingWithdrawsTheRecordAndEnablingPublishesAFreshOne) {
    MacBluetoothReceiver& receiver = h.start();
    receiver.setReceiverEnabled(false);
    EXPECT_EQ(h.dns.liveCount(), 0u);
    receiver.startBonjourAdvertiser();  // Nothing while disabled.
    EXPECT_EQ(h.dns.liveCount(), 0u);

    // The address changes while the receiver is disabled and no refresh is called, so enabling has
    // to detect it again before publishing.
    h.hostNetwork.addresses = {{"wlan0", "10.0.0.9"}};
    h.hostNetwork.defaultRoute = "wlan0";
    receiver.setReceiverEnabled(true);
    // One withdrawn record and one fresh one. The startBonjourAdvertiser() call made while
    // disabled added none.
    ASSERT_EQ(h.dns.records.size(), 2u);
    EXPECT_EQ(h.dns.liveCount(), 1u);
    EXPECT_EQ(liveRecord().txt[2], (std::pair<std::string, std::string>{"ip", "10.0.0.9"}));
}

TEST_F(HostIdentityTest, ANewAddressIsPublishedAgainOnlyWhenItChangesWhileEnabled) {
    MacBluetoothReceiver& receiver = h.start();
    receiver.refreshLocalIPAddress();
    EXPECT_EQ(h.dns.records.size(), 1u);  // Same address: the record stands.

    h.hostNetwork.addresses = {{"eth0", "192.168.1.44"}};
    receiver.refreshLocalIPAddress();
    EXPECT_EQ(receiver.localIPAddress(), "192.168.1.44");
    // The record with the old address was withdrawn and replaced, not edited in place.
    ASSERT_EQ(h.dns.records.size(), 2u);
    EXPECT_EQ(h.dns.liveCount(), 1u);
    EXPECT_EQ(liveRecord().txt[2].second, "192.168.1.44");

    // A failed detection keeps the old address; while disabled nothing is published.
    h.hostNetwork.addresses = {};
    receiver.refreshLocalIPAddress();
    EXPECT_EQ(receiver.localIPAddress(), "192.168.1.44");
    receiver.setReceiverEnabled(false);
    h.hostNetwork.addresses = {{"eth0", "192.168.1.45"}};
    receiver.refreshLocalIPAddress();
    // Detection still runs while disabled; only the publishing is held back.
    EXPECT_EQ(receiver.localIPAddress(), "192.168.1.45");
    EXPECT_EQ(h.dns.liveCount(), 0u);
}

}  // namespace
}  // namespace zovovazi::testing
