/*
 * Checks how the receiver keeps its table of live channels, keyed "ip:", "ble:" or "sim:", and
 * what follows when entries go. Seeding adds a channel, traffic renews it, and pruneStaleChannels
 * walks the table, removes what is no longer live, refreshes the list of active device ids and
 * does the idle work for laser and capture. Closing an app or revoking a rule removes channels
 * directly. The channel table is tied to the connected centrals, UDP endpoints and HTTP entries,
 * so tests set both sides, then move the clock and prune by hand.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

const Uuid kWatch = *Uuid::parse("5E0A3B6C-1F2D-4E5F-8A9B-0C1D2E3F4A5B");
const Uuid kOtherWatch = *Uuid::parse("00000000-0000-4000-8000-00000000000A");

// This is the channel key of a central. The device id derived from the same central is written
// with a hyphen, "ble-", and the two must not be mixed up.
std::string bleKey(const Uuid& central) {
    return "ble:" + central.text();
}

class ChannelRegistryTest : public ::testing::Test {
  protected:
    ReceiverHarness h;
    // The order of these members matters: receiver and table are references obtained from h, so h
    // has to be constructed first. The table is the live one, not a copy, and tests may write to
    // it.
    MacBluetoothReceiver& receiver = h.start();
    std::map<std::string, ChannelActivityEntry>& table = receiver.channels.activityByChannel;

    double now() const { return h.clock.uptime(); }

    // A phone admitted over UDP (and, when asked, over HTTP) on its "ip:" channel.
    void admitPhone(const std::string& address, bool withHttp = false) {
        receiver.udp.activeUDPClientEndpoints[address] = sockaddr_in{};
        // This time is shared by all UDP clients, so admitting a second phone also renews it for
        // the first. The last traffic of a single phone is found in its channel entry.
        receiver.udp.lastUDPClientSeenTime = now();
        if (withHttp) {
            receiver.http.activeHTTPClientSeenByIP[address] = now();
        }
        receiver.seedChannelIfNeeded("ip:" + address);
    }
    void admitCentral(const Uuid& central) {
        // Membership in this set is what keeps a "ble:" channel through a prune. Seeding alone
        // would give it an entry that the next prune removes.
        receiver.bluetooth.connectedCentrals.insert(central);
        receiver.seedChannelIfNeeded(bleKey(central));
    }
    bool hasChannel(const std::string& key) const { return table.contains(key); }
};

// Touching renews a channel that is already in the table and does nothing for an unknown key, so
// traffic from a device that was not admitted cannot create an entry. Seeding an existing key
// renews it and adds no second one.
TEST_F(ChannelRegistryTest, OnlySeedingLetsAChannelIn) {
    receiver.touchChannelActivity("ip:10.0.0.2");
    EXPECT_TRUE(table.empty());

    receiver.seedChannelIfNeeded("ip:10.0.0.2");
    EXPECT_EQ(table.at("ip:10.0.0.2").lastSeen, now());
    h.clock.advance(10);
    receiver.touchChannelActivity("ip:10.0.0.2");
    EXPECT_EQ(table.at("ip:10.0.0.2").lastSeen, now());
    h.clock.advance(10);
    receiver.seedChannelIfNeeded("ip:10.0.0.2");
    EXPECT_EQ(table.at("ip:10.0.0.2").lastSeen, now());
    EXPECT_EQ(table.size(), 1u);
}

// Exactly 26 s of silence still counts as live, and a tenth of a second more does not. When the
// channel goes, its UDP endpoint and HTTP entry go in the same prune, so no half of the client
// stays behind.
TEST(ChannelLivenessTest, ANetworkChannelLivesFor26SecondsAndTakesItsClientAlong) {
    struct Case {
        const char* what;
        bool udp;
        std::optional<double> httpSeenAfter;  // seconds after the channel's last traffic
    };
    // In the last case the HTTP entry is only 6.1 s old when the channel expires at 26.1 s. It is
    // removed all the same, because the age of the channel entry decides.
    for (const Case& c : {Case{"UDP", true, std::nullopt}, Case{"HTTP", false, 0.0},
                          Case{"UDP with a fresher HTTP entry", true, 20.0}}) {
        SCOPED_TRACE(c.what);
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        const double start = h.clock.uptime();
        if (c.udp) {
            receiver.udp.activeUDPClientEndpoints["10.0.0.2"] = sockaddr_in{};
        }
        if (c.httpSeenAfter) {
            receiver.http.activeHTTPClientSeenByIP["10.0.0.2"] = start + *c.httpSeenAfter;
        }
        receiver.seedChannelIfNeeded("ip:10.0.0.2");

        h.clock.advance(26.0);
        receiver.pruneStaleChannels();
        EXPECT_TRUE(receiver.channels.activityByChannel.contains("ip:10.0.0.2"));
        EXPECT_EQ(receiver.udp.activeUDPClientEndpoints.contains("10.0.0.2"), c.udp);
        EXPECT_EQ(receiver.http.activeHTTPClientSeenByIP.contains("10.0.0.2"), c.httpSeenAfter.has_value());

        h.clock.advance(0.1);
        receiver.pruneStaleChannels();
        EXPECT_FALSE(receiver.channels.activityByChannel.contains("ip:10.0.0.2"));
        EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("10.0.0.2"));
        EXPECT_FALSE(receiver.http.activeHTTPClientSeenByIP.contains("10.0.0.2"));
    }
}

// Ages are measured in uptime, which a change of the date does not touch. By the wall clock, a
// step of 3600 s back and 30 s of silence would give an age of -3570 s and keep a dead channel,
// while a step forward and 20 s would give 3620 s and drop a live one.
TEST(ChannelLivenessTest, TheWallClockSetBackOrForthChangesNoChannelsLife) {
    struct Case {
        double wallStep;  // seconds the wall clock is set by, between the traffic and the prune
        double silence;
        bool live;
    };
    for (const Case c :
         {Case{-3600, 30, false}, Case{-3600, 20, true}, Case{3600, 20, true}, Case{3600, 30, false}}) {
        SCOPED_TRACE(::testing::Message() << c.wallStep << " s, " << c.silence << " s silent");
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        receiver.udp.activeUDPClientEndpoints["10.0.0.2"] = sockaddr_in{};
        receiver.udp.lastUDPClientSeenTime = h.clock.uptime();
        receiver.seedChannelIfNeeded("ip:10.0.0.2");
        h.clock.setDate(h.clock.now() + c.wallStep);
        h.clock.advance(c.silence);
        receiver.pruneStaleChannels();
        EXPECT_EQ(receiver.channels.activityByChannel.contains("ip:10.0.0.2"), c.live);
        EXPECT_EQ(receiver.hasActivePhysicalDevice(), c.live);
    }
}

// For a central the connection is the sign of life, not the traffic: 600 s of silence change
// nothing as long as it is in connectedCentrals. A key whose text is not an identifier cannot
// match any central and goes with the first prune.
TEST_F(ChannelRegistryTest, AnAdmittedCentralKeepsItsChannelHoweverSilent) {
    admitCentral(kWatch);
    receiver.seedChannelIfNeeded("ble:not-an-identifier");
    h.clock.advance(600);
    receiver.pruneStaleChannels();
    EXPECT_TRUE(hasChannel(bleKey(kWatch)));
    EXPECT_FALSE(hasChannel("ble:not-an-identifier"));

    receiver.bluetooth.connectedCentrals.erase(kWatch);
    receiver.pruneStaleChannels();
    EXPECT_TRUE(table.empty());
}

// Only 1 s has passed, so age plays no part here. An "ip:" channel needs an endpoint or an HTTP
// entry behind it, and without either it is dropped however fresh it is.
TEST_F(ChannelRegistryTest, AnAddressWithoutEndpointOrHttpEntryLosesItsChannelAtOnce) {
    admitPhone("10.0.0.2");
    admitPhone("10.0.0.3");
    receiver.udp.activeUDPClientEndpoints.erase("10.0.0.2");  // as after "TRANSPORT:BLE"
    h.clock.advance(1);
    receiver.pruneStaleChannels();
    EXPECT_FALSE(hasChannel("ip:10.0.0.2"));
    EXPECT_TRUE(hasChannel("ip:10.0.0.3"));
}

// The simulator channel goes for one of two reasons: a physical controller is present, or it has
// itself been silent for more than 26 s. Both are tested in turn.
TEST_F(ChannelRegistryTest, TheSimulatorChannelGivesWayToARealController) {
    receiver.seedChannelIfNeeded("sim:loopback");
    // Written straight into the table to give the entry an age of 100 s, which seeding cannot do.
    // It is far past the limit, so its survival shows that the age rule does not apply to keys of
    // this form.
    table["custom:key"] = {now() - 100};
    receiver.pruneStaleChannels();
    EXPECT_TRUE(hasChannel("sim:loopback"));

    admitCentral(kWatch);
    receiver.pruneStaleChannels();
    EXPECT_FALSE(hasChannel("sim:loopback"));

    receiver.bluetooth.connectedCentrals.clear();
    receiver.seedChannelIfNeeded("sim:loopback");
    h.clock.advance(26.1);
    receiver.pruneStaleChannels();
    EXPECT_FALSE(hasChannel("sim:loopback"));
    EXPECT_TRUE(hasChannel("custom:key"));  // Keys of other forms are left alone.
}

TEST_F(ChannelRegistryTest, TheWalkGoesInKeyOrderSoTheSimulatorSeesEarlierRemovals) {
    // "ip:" sorts before "sim:": the phone's channel is gone when the simulator's is judged.
    admitPhone("10.0.0.2");
    receiver.seedChannelIfNeeded("sim:loopback");
    // Without its endpoint the phone's channel is dropped, although it is fresh. If the
    // simulator's channel were judged first, the phone would still count as a controller and push
    // it out.
    receiver.udp.activeUDPClientEndpoints.clear();
    receiver.pruneStaleChannels();
    EXPECT_FALSE(hasChannel("ip:10.0.0.2"));
    EXPECT_TRUE(hasChannel("sim:loopback"));
}

TEST(PhysicalDeviceTest, OnlyAnotherMachineCountsAsAController) {
    using Setup = std::function<void(MacBluetoothReceiver&, double now)>;
    struct Case {
        const char* what;
        Setup setup;
        bool present;
    };
    const std::vector<Case> cases = {
        {"nothing", [](MacBluetoothReceiver&, double) {}, false},
        {"admitted central",
         [](MacBluetoothReceiver& r, double) { r.bluetooth.connectedCentrals.insert(kWatch); }, true},
        {"live channel of the own machine",
         [](MacBluetoothReceiver& r, double now) { r.channels.activityByChannel["ip:127.0.0.1"] = {now}; },
         true},
        {"simulator channel only",
         [](MacBluetoothReceiver& r, double now) { r.channels.activityByChannel["sim:loopback"] = {now}; },
         false},
        {"channel seen 26.1 s ago",
         [](MacBluetoothReceiver& r, double now) {
             r.channels.activityByChannel["ip:10.0.0.2"] = {now - 26.1};
         },
         false},
        {"channel seen 26.0 s ago",
         [](MacBluetoothReceiver& r, double now) {
             r.channels.activityByChannel["ip:10.0.0.2"] = {now - 26.0};
         },
         true},
        {"recent UDP from a phone",
         [](MacBluetoothReceiver& r, double now) {
             r.udp.activeUDPClientEndpoints["10.0.0.2"] = {};
             r.udp.lastUDPClientSeenTime = now;
         },
         true},
        {"UDP from a phone 26.1 s ago",
         [](MacBluetoothReceiver& r, double now) {
             r.udp.activeUDPClientEndpoints["10.0.0.2"] = {};
             r.udp.lastUDPClientSeenTime = now - 26.1;
         },
         false},
        {"recent UDP from the own machine",
         [](MacBluetoothReceiver& r, double now) {
             r.udp.activeUDPClientEndpoints["127.0.0.1"] = {};
             r.udp.activeUDPClientEndpoints["::1"] = {};
             r.udp.activeUDPClientEndpoints["192.168.1.20"] = {};
             r.udp.lastUDPClientSeenTime = now;
         },
         false},
        {"recent HTTP from a phone",
         [](MacBluetoothReceiver& r, double now) { r.http.activeHTTPClientSeenByIP["10.0.0.2"] = now; },
         true},
        {"HTTP from a phone 26.1 s ago",
         [](MacBluetoothReceiver& r, double now) {
             r.http.activeHTTPClientSeenByIP["10.0.0.2"] = now - 26.1;
         },
         false},
        {"recent HTTP from the own machine",
         [](MacBluetoothReceiver& r, double now) {
             r.http.activeHTTPClientSeenByIP["127.0.0.1"] = now;
             r.http.activeHTTPClientSeenByIP["::1"] = now;
             r.http.activeHTTPClientSeenByIP["192.168.1.20"] = now;
         },
         false},
    };
    for (const Case& c : cases) {
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        receiver.identity.localIPAddress = "192.168.1.20";
        c.setup(receiver, h.clock.uptime());
        EXPECT_EQ(receiver.hasActivePhysicalDevice(), c.present) << c.what;
    }
}

// The snapshot holds device ids, not channel keys. A bound channel contributes its announced id,
// an unbound one the id derived from its key.
TEST(ChannelSnapshotTest, ThePruneListsTheDevicesOfTheLiveChannels) {
    ReceiverHarness h;
    // Stored before start so that the receiver finds the binding when it comes up. It leads to an
    // empty device id, which must not appear in the list although the channel is live.
    h.defaults.setJson("zovovazi.channelToDeviceId", {{"ip:10.0.0.9", ""}});  // edited by hand
    MacBluetoothReceiver& r = h.start();
    r.bluetooth.connectedCentrals.insert(kWatch);
    r.seedChannelIfNeeded(bleKey(kWatch));
    r.bindChannelAndMigrateState("ip:10.0.0.2", "phone-1", "Ana's Phone");
    for (const char* address : {"10.0.0.2", "10.0.0.9"}) {
        r.udp.activeUDPClientEndpoints[address] = sockaddr_in{};
        r.seedChannelIfNeeded(std::string("ip:") + address);
    }
    r.pruneStaleChannels();
    EXPECT_EQ(r.channels.activeDeviceIdsSnapshot,
              (std::set<std::string>{"ble-" + kWatch.text(), "phone-1"}));  // An empty id is left out.

    // A handshake takes the channel-derived id out at once; the next prune lists the announced one.
    r.bindChannelAndMigrateState(bleKey(kWatch), " watch-1\n", "Ana's Watch");
    EXPECT_EQ(r.channels.activeDeviceIdsSnapshot, (std::set<std::string>{"phone-1"}));
    r.pruneStaleChannels();
    EXPECT_EQ(r.channels.activeDeviceIdsSnapshot, (std::set<std::string>{"phone-1", "watch-1"}));

    // An empty announced id binds nothing.
    r.bindChannelAndMigrateState("ip:10.0.0.2", " ", "Nobody");
    EXPECT_EQ(r.approvalStore().channelToDeviceId().at("ip:10.0.0.2"), "phone-1");
}

// ---- Idle housekeeping ---------------------------------------------------------------------------------

TEST_F(ChannelRegistryTest, AnIdlePruneHidesTheLaserUnlessAColourPreviewRuns) {
    MacLaserOverlayWindowController& overlay = receiver.laserOverlay();
    overlay.showLaser(0.5, 0.5, LaserPointerStyle::dot, 0);
    receiver.channels.lastMobileActivityTime = now() - 26.0;
    receiver.pruneStaleChannels();
    EXPECT_TRUE(overlay.state().isActive);  // 26.0 s is still activity.

    overlay.isShowingColorPreview = true;
    h.clock.advance(0.1);
    receiver.pruneStaleChannels();
    EXPECT_TRUE(overlay.state().isActive);

    overlay.isShowingColorPreview = false;
    receiver.pruneStaleChannels();
    EXPECT_FALSE(overlay.state().isActive);
}

// Two limits follow one another. Prunes count as active up to and including 26 s, so the active
// time is last set at second 26 and the laser goes at second 27. The capture stops when 32 s have
// passed since that active time, which is second 58.
TEST_F(ChannelRegistryTest, TheCaptureStops32SecondsAfterTheLastActivePrune) {
    const std::string standby = "Standby (Starts on Phone Connect)";
    const double lastActivity = now();
    receiver.channels.lastMobileActivityTime = lastActivity;
    receiver.setScreenCaptureStatus("Active (Live Stream)", true);
    receiver.laserOverlay().showLaser(0.5, 0.5, LaserPointerStyle::dot, 0);

    std::optional<double> laserHiddenAt;
    std::optional<double> stoppedAt;
    // The loop stops at 70 so that a capture that does not end fails the comparison below instead
    // of running for ever. Pruning once a second also fixes the precision of both measured times.
    for (int second = 1; second <= 70 && !stoppedAt; ++second) {
        h.clock.advance(1);
        receiver.pruneStaleChannels();
        if (!laserHiddenAt && !receiver.laserOverlay().state().isActive) {
            laserHiddenAt = now() - lastActivity;
        }
        if (receiver.published().screenCaptureStatusText == standby) {
            stoppedAt = now() - lastActivity;
        }
    }
    EXPECT_EQ(laserHiddenAt, 27.0);
    EXPECT_EQ(receiver.channels.lastClientActiveTime, lastActivity + 26);
    EXPECT_EQ(stoppedAt, 58.0);

    // Every further idle prune stops again.
    receiver.setScreenCaptureStatus("Active (Live Stream)", true);
    h.clock.advance(1);
    receiver.pruneStaleChannels();
    EXPECT_EQ(receiver.published().screenCaptureStatusText, standby);
}

// A connected central makes the prune active, but the active time moves on only while the receiver
// is enabled and the session unlocked. A paused or locked receiver therefore lets the time for its
// capture run out even with a watch connected.
TEST(IdleHousekeepingTest, ActivePrunesRefreshTheActiveTimeOnlyWhileEnabledAndUnlocked) {
    struct Case {
        const char* what;
        bool enabled;
        bool locked;
        bool refreshed;
    };
    for (const Case& c : {Case{"enabled", true, false, true}, Case{"disabled", false, false, false},
                          Case{"locked", true, true, false}}) {
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        receiver.setReceiverEnabled(c.enabled);
        // The lock state is taken from the session query, where a sleeping display has the same
        // effect as a locked screen.
        h.sessionQuery.snapshot.displayAsleep = c.locked;
        receiver.bluetooth.connectedCentrals.insert(kWatch);
        const double before = receiver.channels.lastClientActiveTime;
        h.clock.advance(5);
        receiver.pruneStaleChannels();
        EXPECT_EQ(receiver.channels.lastClientActiveTime, c.refreshed ? h.clock.uptime() : before) << c.what;
    }
}

// ---- Closing and revoking ------------------------------------------------------------------------------

TEST_F(ChannelRegistryTest, AClosedAppTakesEveryChannelOfItsDeviceAlong) {
    receiver.bindChannelAndMigrateState("ip:10.0.0.2", "phone-1", "Ana's Phone");
    receiver.bindChannelAndMigrateState(bleKey(kWatch), "phone-1", "Ana's Phone");
    receiver.bindChannelAndMigrateState("ip:10.0.0.3", "phone-2", "Bo's Phone");
    admitPhone("10.0.0.2", /*withHttp=*/true);
    admitCentral(kWatch);
    admitPhone("10.0.0.3", /*withHttp=*/true);
    admitCentral(kOtherWatch);
    receiver.seedChannelIfNeeded("sim:loopback");
    // Fills the list of active device ids. Without this prune the later check that "phone-1" is
    // gone from it would hold from the start.
    receiver.pruneStaleChannels();
    const std::string status = receiver.published().statusMessage;

    receiver.removeChannelAndDevice("ip:10.0.0.2");
    EXPECT_FALSE(hasChannel("ip:10.0.0.2"));
    EXPECT_FALSE(hasChannel(bleKey(kWatch)));
    EXPECT_FALSE(receiver.bluetooth.connectedCentrals.contains(kWatch));
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("10.0.0.2"));
    EXPECT_FALSE(receiver.http.activeHTTPClientSeenByIP.contains("10.0.0.2"));
    EXPECT_FALSE(receiver.channels.activeDeviceIdsSnapshot.contains("phone-1"));
    EXPECT_TRUE(hasChannel("ip:10.0.0.3"));
    EXPECT_TRUE(receiver.http.activeHTTPClientSeenByIP.contains("10.0.0.3"));
    EXPECT_EQ(receiver.published().statusMessage, status);

    // An unbound central's channel goes alone; its admission is the link's business.
    receiver.removeChannelAndDevice(bleKey(kOtherWatch));
    EXPECT_FALSE(hasChannel(bleKey(kOtherWatch)));
    EXPECT_TRUE(receiver.bluetooth.connectedCentrals.contains(kOtherWatch));
}

// Revoking looks for channels by device id: the bound id where there is a binding, and otherwise
// the id derived from the key. Names and bindings stay, so the device is recognised when it
// returns and has to be decided on again.
TEST(RevocationTest, RevokingARuleDropsTheLinksOfThatDeviceOnly) {
    const std::string otherKey = bleKey(kOtherWatch);
    struct Case {
        const char* what;
        std::string deviceId;
        std::vector<std::string> droppedChannels;
    };
    const std::vector<Case> cases = {
        {"device bound by a handshake", "phone-1", {"ip:10.0.0.2", bleKey(kWatch)}},
        {"phone admitted without a handshake", "ip-10.0.0.9", {"ip:10.0.0.9"}},
        {"central admitted without a handshake", "ble-" + kOtherWatch.text(), {otherKey}},
        {"derived id of a channel bound to another device", "ip-10.0.0.3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiverHarness h;
        MacBluetoothReceiver& receiver = h.start();
        MacDeviceApprovalStore& store = receiver.approvalStore();
        receiver.bindChannelAndMigrateState("ip:10.0.0.2", "phone-1", "Ana's Phone");
        receiver.bindChannelAndMigrateState(bleKey(kWatch), "phone-1", "Ana's Phone");
        receiver.bindChannelAndMigrateState("ip:10.0.0.3", "phone-2", "Bo's Phone");
        for (const char* id : {"phone-1", "phone-2", "ip-10.0.0.9", "ip-10.0.0.3"}) {
            store.setDecisionDirect(id, std::string("Owner of ") + id, MacApprovalUserChoice::always);
        }
        // One rule is temporary, so that the revocation is tested for the timed approvals as well
        // as for the permanent ones.
        store.setDecisionDirect("ble-" + kOtherWatch.text(), "Cy's Watch", MacApprovalUserChoice::yesOneHour);
        for (const char* address : {"10.0.0.2", "10.0.0.3", "10.0.0.9"}) {
            receiver.udp.activeUDPClientEndpoints[address] = sockaddr_in{};
            receiver.http.activeHTTPClientSeenByIP[address] = h.clock.uptime();
            receiver.seedChannelIfNeeded(std::string("ip:") + address);
        }
        for (const Uuid& central : {kWatch, kOtherWatch}) {
            receiver.bluetooth.connectedCentrals.insert(central);
            receiver.seedChannelIfNeeded(bleKey(central));
        }
        receiver.pruneStaleChannels();
        // Copied after the prune, so that the loop below compares with channels that were really
        // live and any difference comes from the revocation.
        const std::map<std::string, ChannelActivityEntry> before = receiver.channels.activityByChannel;
        const StringMap namesBefore = store.knownNames();
        const StringMap bindingsBefore = store.channelToDeviceId();

        // An open menu normally holds back changes of the device list. The revocation is made by
        // the user in that menu and has to show there, so it must publish at once and leave no
        // deferred notice.
        h.menus.open(1);
        h.watchChanges();
        receiver.revokeDeviceRule(c.deviceId, "Some Name");

        EXPECT_FALSE(store.alwaysTrusted().contains(c.deviceId));
        EXPECT_FALSE(store.tempApprovedUntil().contains(c.deviceId));
        EXPECT_EQ(store.knownNames(), namesBefore);
        EXPECT_EQ(store.channelToDeviceId(), bindingsBefore);
        EXPECT_FALSE(receiver.channels.activeDeviceIdsSnapshot.contains(c.deviceId));
        for (const auto& [key, entry] : before) {
            const bool dropped = std::ranges::find(c.droppedChannels, key) != c.droppedChannels.end();
            EXPECT_EQ(receiver.channels.activityByChannel.contains(key), !dropped) << key;
        }
        for (const Uuid& central : {kWatch, kOtherWatch}) {
            const bool dropped =
                std::ranges::find(c.droppedChannels, bleKey(central)) != c.droppedChannels.end();
            EXPECT_EQ(receiver.bluetooth.connectedCentrals.contains(central), !dropped) << central.text();
        }
        for (const char* address : {"10.0.0.2", "10.0.0.3", "10.0.0.9"}) {
            const bool dropped =
                std::ranges::find(c.droppedChannels, std::string("ip:") + address) != c.droppedChannels.end();
            EXPECT_EQ(receiver.udp.activeUDPClientEndpoints.contains(address), !dropped) << address;
            EXPECT_EQ(receiver.http.activeHTTPClientSeenByIP.contains(address), !dropped) << address;
        }
        // Shown at once, although a menu is open.
        EXPECT_EQ(receiver.published().lastAction, "Removed rule for Some Name");
        EXPECT_GE(h.changeCount(), 1);
        EXPECT_FALSE(receiver.menu.deferredMenu.notifyManagedDevices);
    }
}

// Clearing removes rules of all kinds, including the block on "phone-2", which has no link at all.
// Every link goes, also that of the unbound watch. The two known names and the one binding remain.
TEST_F(ChannelRegistryTest, ClearingAllRulesForgetsEveryLinkAndKeepsNamesAndBindings) {
    receiver.bindChannelAndMigrateState("ip:10.0.0.2", "phone-1", "Ana's Phone");
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana's Phone", MacApprovalUserChoice::always);
    receiver.approvalStore().setDecisionDirect("phone-2", "Bo's Phone", MacApprovalUserChoice::noOneHour);
    admitPhone("10.0.0.2", /*withHttp=*/true);
    admitCentral(kWatch);
    receiver.channels.lastMobileActivityTime = now();
    receiver.pruneStaleChannels();
    receiver.laserOverlay().showLaser(0.5, 0.5, LaserPointerStyle::dot, 0);
    receiver.setStatusMessage("Ana's Phone Connected", true);
    receiver.setScreenCaptureStatus("Active (Live Stream)", true);

    // Opened and watched only after the setup, so that the counted changes come from the clearing
    // and not from the preparations.
    h.menus.open(1);
    h.watchChanges();
    receiver.revokeAllDeviceRules();

    const MacDeviceApprovalStore& store = receiver.approvalStore();
    EXPECT_TRUE(store.alwaysTrusted().empty());
    EXPECT_TRUE(store.tempBlockedUntil().empty());
    EXPECT_TRUE(store.managedDevices().empty());
    EXPECT_EQ(store.knownNames().size(), 2u);
    EXPECT_EQ(store.channelToDeviceId().size(), 1u);
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(receiver.bluetooth.connectedCentrals.empty());
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.empty());
    EXPECT_TRUE(receiver.http.activeHTTPClientSeenByIP.empty());
    EXPECT_TRUE(receiver.channels.activeDeviceIdsSnapshot.empty());
    // Both times go back to the distant past. If they stayed, the receiver would go on treating
    // the removed phone as active for up to 26 s and keep the capture waiting after that.
    EXPECT_EQ(receiver.channels.lastMobileActivityTime, kDistantPast);
    EXPECT_EQ(receiver.channels.lastClientActiveTime, kDistantPast);
    EXPECT_FALSE(receiver.laserOverlay().state().isActive);
    EXPECT_EQ(receiver.published().statusMessage, "Ready for Watch & iPhone");
    EXPECT_EQ(receiver.published().lastAction, "Cleared all device rules");
    EXPECT_EQ(receiver.effectiveScreenCaptureStatusText(), "Standby (Starts on Phone Connect)");
    EXPECT_GE(h.changeCount(), 1);
    EXPECT_FALSE(receiver.menu.deferredMenu.notifyManagedDevices);
}

// A disabled receiver has to keep showing that it is paused. The resets to the ready and standby
// texts, which clearing makes while enabled, are left out here.
TEST_F(ChannelRegistryTest, ClearingAllRulesWhileDisabledSetsOnlyTheLastAction) {
    receiver.setReceiverEnabled(false);
    receiver.revokeAllDeviceRules();
    EXPECT_EQ(receiver.published().statusMessage, "Paused — Not Listening");
    EXPECT_EQ(receiver.published().screenCaptureStatusText, "Paused");
    EXPECT_EQ(receiver.published().lastAction, "Cleared all device rules");
}

}  // namespace
}  // namespace zovovazi::testing
