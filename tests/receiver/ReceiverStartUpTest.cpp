/*
 * Checks what a receiver does from its start until Bluetooth has reported its state. The harness
 * supplies fake defaults, permissions, login item and peripheral, and writes the calls made to
 * them into one event log. A test that needs saved settings or missing permissions must set them
 * before start(), because start-up reads them then. The tests cover the order of the steps, the
 * first published values, the host id and the service set up at power-on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Unicode.h"
#include "receiver/link/BleServiceConstants.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

// Finds the position of the given occurrence of an event, counted from zero, or -1 if there are
// too few. The counter moves on matches alone, because && skips the increment for other events:
// nth = 1 passes over the first match and returns the second.
std::ptrdiff_t positionOf(const std::vector<std::string>& events, const std::string& event,
                          std::size_t nth = 0) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i] == event && seen++ == nth) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

TEST(ReceiverStartUpTest, StepsRunInTheirOrder) {
    ReceiverHarness h;
    h.start();
    const auto& events = h.log.events();
    // Screen capture access is read twice, once with the settings and once after the accessibility
    // prompt, hence the occurrence numbers 0 and 1. Other events may lie between the listed ones.
    const std::vector<std::ptrdiff_t> order = {
        positionOf(events, "defaults.read zovovazi.hostId"),
        positionOf(events, "loginItem.status"),
        positionOf(events, "defaults.read zovovazi.laserColorPreset"),
        positionOf(events, "defaults.read zovovazi.laserTrailsEnabled"),
        positionOf(events, "defaults.read zovovazi.laserTrailStyle"),
        positionOf(events, "defaults.read zovovazi.catwhirlEnabled"),
        positionOf(events, "permissions.accessibility"),
        positionOf(events, "permissions.screenCapture", 0),
        positionOf(events, "defaults.read zovovazi.alwaysTrustedDevices"),
        positionOf(events, "defaults.read zovovazi.tempApprovedDevices"),
        positionOf(events, "defaults.read zovovazi.tempBlockedDevices"),
        positionOf(events, "defaults.read zovovazi.knownDeviceNames"),
        positionOf(events, "defaults.read zovovazi.channelToDeviceId"),
        positionOf(events, "activity.begin"),
        positionOf(events, "menuTracking.observe"),
        positionOf(events, "sessionEvents.start"),
        positionOf(events, "peripheral.create"),
        positionOf(events, "permissions.accessibility(prompt)"),
        positionOf(events, "permissions.screenCapture", 1),
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Presence is checked before order, because a missing first step has position -1, which is
        // less than every real position and would pass the comparison.
        ASSERT_GE(order[i], 0) << "step " << i << " missing";
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << "step " << i << " out of order";
        }
    }
    // The steps that prompt the user or start something lasting must not be repeated.
    EXPECT_EQ(h.log.count("permissions.accessibility(prompt)"), 1u);
    EXPECT_EQ(h.log.count("activity.begin"), 1u);
    EXPECT_EQ(h.log.count("sessionEvents.start"), 1u);
}

TEST(ReceiverStartUpTest, InitialPublishedStateBeforeBluetoothReports) {
    ReceiverHarness h;
    h.loginItem.current = LoginItemStatus::enabled;
    h.permissions.accessibilityTrusted = false;
    // Each saved setting differs from what the checks would find if it were ignored on its way to
    // the published state or the overlay.
    h.defaults.setString("zovovazi.laserColorPreset", "CYAN");
    h.defaults.setBoolean("zovovazi.laserTrailsEnabled", true);
    h.defaults.setString("zovovazi.laserTrailStyle", "COMET");
    h.defaults.setBoolean("zovovazi.catwhirlEnabled", true);
    MacBluetoothReceiver& receiver = h.start();

    const PublishedValues& state = receiver.published();
    EXPECT_TRUE(state.isReceiverEnabled);
    EXPECT_EQ(state.statusMessage, "Starting Bluetooth...");
    EXPECT_EQ(state.lastAction, "None");
    EXPECT_FALSE(state.isWatchReady);
    EXPECT_TRUE(state.launchAtLogin);
    EXPECT_FALSE(state.hasAccessibilityPermission);
    EXPECT_EQ(state.selectedLaserColor, LaserColorPreset::electricCyan);
    EXPECT_TRUE(state.isLaserTrailsEnabled);
    EXPECT_EQ(state.selectedLaserTrailStyle, LaserTrailStyle::comet);
    EXPECT_TRUE(state.isCatwhirlEnabled);
    EXPECT_EQ(state.currentSlide, 1);
    EXPECT_EQ(state.totalSlides, 0);
    EXPECT_EQ(state.activeAppName, "Presentation");

    // The saved settings reach the overlay.
    EXPECT_EQ(receiver.laserOverlay().state().colorPreset, LaserColorPreset::electricCyan);
    EXPECT_EQ(receiver.laserOverlay().laserTrail().colorPreset, LaserColorPreset::electricCyan);
    EXPECT_TRUE(receiver.laserOverlay().laserTrail().isEnabled);
    EXPECT_EQ(receiver.laserOverlay().laserTrail().style, LaserTrailStyle::comet);
    EXPECT_TRUE(receiver.laserOverlay().catwhirl().isEnabled);
}

TEST(ReceiverStartUpTest, CaptureStatusFollowsScreenRecordingAccess) {
    struct Case {
        bool access;
        const char* status;
    };
    for (const Case& c : {Case{true, "Standby (Starts on Phone Connect)"},
                          Case{false, "Off (Enable in menu for iPhone slide mirror)"}}) {
        // Each case needs a fresh harness, since the access must be set before the receiver
        // starts. The harness also outlives the reference to the published values taken below.
        ReceiverHarness h;
        h.permissions.screenCaptureAccess = c.access;
        const PublishedValues& state = h.start().published();
        EXPECT_EQ(state.screenCaptureStatusText, c.status);
        EXPECT_EQ(state.hasScreenRecordingPermission, c.access);
    }
}

TEST(ReceiverStartUpTest, HostIdIsCreatedOnceAndKept) {
    ReceiverHarness first;
    const std::string created = first.start().hostId();
    ASSERT_EQ(created.size(), 6u);
    EXPECT_EQ(created.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The new id must be written back to the defaults, or the next start would create another one.
    EXPECT_EQ(first.defaults.string("zovovazi.hostId").value, created);

    struct Case {
        std::string stored;
        bool kept;
    };
    // A stored id is kept for its length of six characters, not for its alphabet: "Ab3-Zé" is not
    // hexadecimal and stays, while five or seven characters lead to a new id.
    for (const Case& c : {Case{"Ab3-Zé", true}, Case{"abcde", false}, Case{"abcdefg", false}}) {
        ReceiverHarness h;
        h.defaults.setString("zovovazi.hostId", c.stored);
        const std::string id = h.start().hostId();
        EXPECT_EQ(id == c.stored, c.kept) << c.stored;
        // Characters are counted here and not bytes, because "é" takes more than one byte in UTF-8
        // and size() would give more than six.
        EXPECT_EQ(unicode::characterCount(id), 6u);
    }
}

TEST(ReceiverStartUpTest, BluetoothStateDecidesTheStatus) {
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.startPoweredOn();
    EXPECT_EQ(receiver.published().statusMessage, "Ready for Watch & iPhone");
    EXPECT_TRUE(receiver.published().isWatchReady);
    // The sizes are asserted before front() and the indexes are used, which would be undefined on
    // an empty list.
    ASSERT_EQ(h.peripheral().services.size(), 1u);
    const GattService& service = *h.peripheral().services.front();
    EXPECT_EQ(service.uuid.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_EQ(service.characteristics.size(), 2u);
    EXPECT_EQ(service.characteristics[0]->uuid.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E60");
    EXPECT_EQ(service.characteristics[0]->properties, 0x1E);
    EXPECT_EQ(service.characteristics[0]->permissions, 3);
    EXPECT_EQ(service.characteristics[1]->uuid.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E62");
    EXPECT_EQ(service.characteristics[1]->properties, 0x10);
    EXPECT_EQ(service.characteristics[1]->permissions, 1);
    ASSERT_EQ(h.peripheral().advertisements.size(), 1u);
    EXPECT_EQ(h.peripheral().advertisements[0].serviceUuids, std::vector<Uuid>{serviceUUID()});

    // Bluetooth off: the status says so, readiness stays until the next powered-on state.
    h.peripheral().changeState(PeripheralManagerState::poweredOff);
    h.queue.runUntilIdle();
    EXPECT_EQ(receiver.published().statusMessage, "Turn on Mac Bluetooth");
    EXPECT_TRUE(receiver.published().isWatchReady);
}

}  // namespace
}  // namespace zovovazi::testing
