#include <gtest/gtest.h>

#include <functional>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

constexpr std::string_view kCheckTimeKey = "zovovazi.mac.lastSilentUpdateCheckEpoch";
const std::string kManifestURL = "https://updates.test/version.json";

std::string manifestJson(std::int64_t build, const std::string& notes = "") {
    return R"({"version":"2.0","build":)" + std::to_string(build) + R"(,"releaseNotes":")" + notes + R"("})";
}

class UpdateChecksTest : public ::testing::Test {
  protected:
    MacBluetoothReceiver& start() {
        h.bundleInfo = BundleInfo(BundleInfo::Dictionary{
            {"CFBundleVersion", std::string("50")}, {"CFBundleShortVersionString", std::string("1.0.1")}});
        return h.startPoweredOn();
    }
    std::size_t manifestRequests() const { return h.https.requestCount(kManifestURL); }

    ReceiverHarness h;
};

TEST_F(UpdateChecksTest, AManualCheckThatFindsANewerBuildOffersItAndAsksToInstall) {
    MacBluetoothReceiver& receiver = start();
    h.https.serve(kManifestURL, manifestJson(51));
    h.clock.advance(100);
    h.menus.open(MenuIdentity{1});
    receiver.checkForUpdates();
    EXPECT_EQ(receiver.published().lastAction, "Checking for updates...");
    h.runUntilSettled();

    EXPECT_EQ(receiver.published().lastAction, "Update Available: v2.0");
    EXPECT_EQ(receiver.published().availableUpdateVersion, "2.0");
    ASSERT_TRUE(receiver.update.pendingUpdateManifest);
    EXPECT_EQ(receiver.update.pendingUpdateManifest->build, 51);
    EXPECT_EQ(h.defaults.number(kCheckTimeKey).valueOr(0), h.clock.now());
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0], (Alert{"ZovovaziMac v2.0 is Available",
                                         "A newer version of ZovovaziMac (Build 51) is ready to install.",
                                         {"Install & Relaunch", "Later"}}));

    // "Later" leaves the offer in the menu.
    h.alerts.choose(1);
    h.runUntilSettled();
    EXPECT_FALSE(receiver.published().isInstallingUpdate);
    EXPECT_TRUE(h.installer.requests.empty());
    EXPECT_EQ(receiver.published().availableUpdateVersion, "2.0");
}

TEST_F(UpdateChecksTest, TheAlertShowsTheReleaseNotesAndItsFirstButtonInstalls) {
    MacBluetoothReceiver& receiver = start();
    h.https.serve(kManifestURL, manifestJson(51, "Faster slides."));
    h.https.serve("https://updates.test/ZovovaziMac.zip", "archive");
    h.https.serve("https://updates.test/ZovovaziMac.zip.sig", "signature");
    receiver.checkForUpdates();
    h.runUntilSettled();
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0].informativeText, "Faster slides.");
    h.alerts.choose(0);
    EXPECT_TRUE(receiver.published().isInstallingUpdate);
    h.runUntilSettled();
    EXPECT_EQ(h.installer.requests.size(), 1u);
}

TEST_F(UpdateChecksTest, AManualCheckThatFindsNoNewerBuildClearsAnOffer) {
    MacBluetoothReceiver& receiver = start();
    h.https.serve(kManifestURL, manifestJson(51));
    receiver.checkForUpdates();
    h.runUntilSettled();
    h.alerts.choose(1);
    h.https.serve(kManifestURL, manifestJson(50));
    receiver.checkForUpdates();
    h.runUntilSettled();

    EXPECT_EQ(receiver.published().lastAction, "Up to Date (v1.0.1)");
    EXPECT_FALSE(receiver.published().availableUpdateVersion);
    EXPECT_FALSE(receiver.update.pendingUpdateManifest);
    ASSERT_EQ(h.alerts.alerts.size(), 2u);
    EXPECT_EQ(h.alerts.alerts[1],
              (Alert{"You\u2019re Up to Date",
                     "ZovovaziMac v1.0.1 (Build 50) is currently the newest version available.",
                     {"OK"}}));
}

TEST_F(UpdateChecksTest, AFailedManualCheckSaysSoAndChangesNothing) {
    MacBluetoothReceiver& receiver = start();
    h.https.serve(kManifestURL, manifestJson(51));
    receiver.checkForUpdates();
    h.runUntilSettled();
    h.alerts.choose(1);
    const double checkedAt = h.defaults.number(kCheckTimeKey).valueOr(0);

    const std::pair<const char*, HttpsResponse> failures[] = {
        {"no network", HttpsResponse{HttpsFailure{HttpsFailureKind::cannotConnect, "refused"}, 0, {}}},
        {"status 503", HttpsResponse{{}, 503, {}}},
        {"no manifest", HttpsResponse{{}, 200, bytesOf("<html>")}},
    };
    for (const auto& [name, response] : failures) {
        SCOPED_TRACE(name);
        h.clock.advance(60);
        h.https.responses[kManifestURL] = response;
        receiver.checkForUpdates();
        h.runUntilSettled();
        EXPECT_TRUE(receiver.published().lastAction.starts_with("Update Check Failed: "))
            << receiver.published().lastAction;
        EXPECT_EQ(receiver.published().availableUpdateVersion, "2.0");
        EXPECT_TRUE(receiver.update.pendingUpdateManifest);
        EXPECT_EQ(h.defaults.number(kCheckTimeKey).valueOr(0), checkedAt);
        EXPECT_EQ(h.alerts.alerts.size(), 1u);
    }
    EXPECT_EQ(receiver.published().lastAction,
              "Update Check Failed: " + UpdateError::url(UrlErrorCode::cannotParseResponse).message);
}

TEST_F(UpdateChecksTest, SilentAttemptsStartAfter18SecondsThenComeHourly) {
    start();
    h.queue.advance(17.9);
    EXPECT_EQ(manifestRequests(), 0u);
    h.queue.advance(0.1);
    h.runUntilSettled();
    EXPECT_EQ(manifestRequests(), 1u);
    // That one failed: nothing was stored, so the next hour asks again.
    EXPECT_FALSE(h.defaults.number(kCheckTimeKey).found());
    h.queue.advance(3600 - 18 - 0.1);
    h.runUntilSettled();
    EXPECT_EQ(manifestRequests(), 1u);
    h.queue.advance(0.1);
    h.runUntilSettled();
    EXPECT_EQ(manifestRequests(), 2u);
}

TEST_F(UpdateChecksTest, ASilentAttemptAsksOnlyWhileTheReceiverIsIdle) {
    const struct {
        const char* name;
        std::function<void(ReceiverHarness&, MacBluetoothReceiver&)> busy;
    } cases[] = {
        {"idle", [](auto&, auto&) {}},
        {"disabled", [](auto&, auto& r) { r.setReceiverEnabled(false); }},
        {"locked", [](auto& h, auto&) { h.reportLocked(true); }},
        {"installing",
         [](auto&, auto& r) {
             r.update.pendingUpdateManifest =
                 MacRemoteUpdateManifest{"2.0", 51, 1, "", "https://cdn.test/a.zip", "", ""};
             r.installPendingUpdateOneClick();
         }},
        {"a connected central", [](auto&, auto& r) { r.bluetooth.connectedCentrals.insert(Uuid::random()); }},
        {"a phone's channel",
         [](auto& h, auto& r) { r.channels.activityByChannel["ip:127.0.0.2"] = {h.clock.now()}; }},
        {"the simulator's channel",
         [](auto& h, auto& r) { r.channels.activityByChannel["sim:loopback"] = {h.clock.now()}; }},
        {"a live device", [](auto&, auto& r) { r.channels.activeDeviceIdsSnapshot.insert("watch-1"); }},
        {"a slide show detected", [](auto&, auto& r) { r.poll.isSlidePresentationDetected = true; }},
        {"slides in front", [](auto&, auto& r) { r.setSelectedMode(MacPresentationMode::spacebarMode); }},
        {"the laser showing",
         [](auto&, auto& r) { r.laserOverlay().showLaser(0.5, 0.5, LaserPointerStyle::dot, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverHarness harness;
        MacBluetoothReceiver& receiver = harness.startPoweredOn();
        c.busy(harness, receiver);
        EXPECT_EQ(receiver.isIdleForSilentUpdateCheck(), std::string(c.name) == "idle");
        receiver.maybePerformSilentIdleUpdateCheck();
        harness.runUntilSettled();
        EXPECT_EQ(harness.https.requestCount(kManifestURL), std::string(c.name) == "idle" ? 1u : 0u);
    }
}

TEST_F(UpdateChecksTest, ASilentAttemptWaitsADayAfterTheLastSuccessfulCheck) {
    MacBluetoothReceiver& receiver = start();
    const struct {
        const char* name;
        double storedAgo;  // seconds before now; negative: in the future
        bool asks;
    } cases[] = {
        {"just now", 0, false},
        {"almost a day", 86'399, false},
        {"a day", 86'400, true},
        {"in the future", -1'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.defaults.setNumber(kCheckTimeKey, h.clock.now() - c.storedAgo);
        const std::size_t before = manifestRequests();
        receiver.maybePerformSilentIdleUpdateCheck();
        h.runUntilSettled();
        EXPECT_EQ(manifestRequests() - before, c.asks ? 1u : 0u);
    }
    // A clock set back waits until it has passed the stored time by a day.
    h.defaults.setNumber(kCheckTimeKey, h.clock.now() + 1'000);
    h.clock.advance(86'399 + 1'000);
    receiver.maybePerformSilentIdleUpdateCheck();
    h.runUntilSettled();
    const std::size_t before = manifestRequests();
    h.clock.advance(1);
    receiver.maybePerformSilentIdleUpdateCheck();
    h.runUntilSettled();
    EXPECT_EQ(manifestRequests(), before + 1);
}

TEST_F(UpdateChecksTest, ASilentCheckOnlyChangesTheOfferAndTellsOfNoEqualVersion) {
    MacBluetoothReceiver& receiver = start();
    h.https.serve(kManifestURL, manifestJson(51));
    receiver.maybePerformSilentIdleUpdateCheck();
    h.runUntilSettled();
    EXPECT_EQ(receiver.published().availableUpdateVersion, "2.0");
    EXPECT_TRUE(receiver.update.pendingUpdateManifest);
    EXPECT_EQ(h.defaults.number(kCheckTimeKey).valueOr(0), h.clock.now());
    EXPECT_EQ(receiver.published().lastAction, "None");
    EXPECT_TRUE(h.alerts.alerts.empty());

    // The same version again: the offer's manifest is replaced without a change notification.
    h.https.serve(kManifestURL, manifestJson(52));
    h.clock.advance(86'400);
    h.watchChanges();
    receiver.maybePerformSilentIdleUpdateCheck();
    h.runUntilSettled();
    EXPECT_EQ(receiver.update.pendingUpdateManifest->build, 52);
    EXPECT_EQ(h.changeCount(), 0);

    h.https.serve(kManifestURL, manifestJson(50));
    h.clock.advance(86'400);
    receiver.maybePerformSilentIdleUpdateCheck();
    h.runUntilSettled();
    EXPECT_FALSE(receiver.published().availableUpdateVersion);
    EXPECT_FALSE(receiver.update.pendingUpdateManifest);
    EXPECT_EQ(h.changeCount(), 1);
    EXPECT_TRUE(h.alerts.alerts.empty());
    EXPECT_EQ(receiver.published().lastAction, "None");

    // A failed silent check stores nothing.
    const double stored = h.defaults.number(kCheckTimeKey).valueOr(0);
    h.https.responses.clear();
    h.clock.advance(86'400);
    receiver.maybePerformSilentIdleUpdateCheck();
    h.runUntilSettled();
    EXPECT_EQ(h.defaults.number(kCheckTimeKey).valueOr(0), stored);
}

}  // namespace
}  // namespace zovovazi::testing
