/*
 * Drives a receiver made of fakes through one-click updates, from the click to the relaunch or the
 * failure alert. A manifest is either written into the receiver as the pending one or served by
 * the fake HTTPS client; after the click, runUntilSettled finishes the queued work, and the tests
 * read what the installer, launcher, alerts and published state recorded. The fakes must be
 * arranged before the click, because their answers during the run decide its outcome.
 */
#include <gtest/gtest.h>

#include <functional>

#include "update/BundlePlacement.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

// The receiver asks here when no manifest is pending, so the JSON has to be served at exactly this
// address.
const std::string kManifestURL = "https://updates.test/version.json";
const std::string kArchiveURL = "https://cdn.test/ZovovaziMac.zip";
// Follows each failure's own message in the alert, so the failure table lists only the part that
// differs.
const std::string kFailureText = "\n\nWould you like to download ZovovaziMac.dmg directly in your browser?";

// Build 51 is one above the build 50 that the fetching test below treats as already installed. The
// values are positional, so a field added in the middle of the manifest would shift the addresses.
MacRemoteUpdateManifest offered() {
    return MacRemoteUpdateManifest{"2.0", 51, 1, "https://cdn.test/ZovovaziMac.dmg", kArchiveURL, "", ""};
}

class UpdateInstallationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before start() runs; the first test expects this path and the folder below back in
        // the installer's request.
        h.runningBundle = RunningBundleLocation{"/home/u/Apps/ZovovaziMac.app", false};
        h.applicationsFolder = "/home/u/.local/opt";
        h.https.serve(kArchiveURL, "archive");
        // The signature is looked up at the archive's address with .sig appended, so a complete
        // download makes two requests.
        h.https.serve(kArchiveURL + ".sig", "signature");
    }
    MacBluetoothReceiver& start() {
        MacBluetoothReceiver& receiver = h.startPoweredOn();
        return receiver;
    }
    // Filling the pending slot directly skips the manifest fetch, which is why the first test
    // counts two requests and not three.
    void offer(MacBluetoothReceiver& receiver, const MacRemoteUpdateManifest& manifest = offered()) {
        receiver.update.pendingUpdateManifest = manifest;
    }

    ReceiverHarness h;
};

TEST_F(UpdateInstallationTest, AnInstalledUpdateDisablesTheReceiverStartsTheRelaunchAndQuits) {
    MacBluetoothReceiver& receiver = start();
    offer(receiver);
    bool enabledAtLaunch = true;
    // Samples the state at the moment of the launch. The variable starts as true, so a launch that
    // never happens fails the check as well.
    h.launcher.onLaunch = [&] { enabledAtLaunch = receiver.published().isReceiverEnabled; };
    receiver.installPendingUpdateOneClick();
    // Checked before the queue runs: the click itself has to publish these, not the work it
    // starts.
    EXPECT_TRUE(receiver.published().isInstallingUpdate);
    EXPECT_EQ(receiver.published().lastAction, "Updating to v2.0...");
    // A second click while it runs does nothing.
    receiver.installPendingUpdateOneClick();
    h.runUntilSettled();

    // Two clicks, one request. The assertion ends the test here on a mismatch, since the next line
    // indexes the list.
    ASSERT_EQ(h.installer.requests.size(), 1u);
    const UpdateInstallRequest& request = h.installer.requests[0];
    EXPECT_EQ(request.manifest, offered());
    EXPECT_EQ(textOf(request.download.archive), "archive");
    ASSERT_TRUE(request.download.signature);
    EXPECT_EQ(textOf(*request.download.signature), "signature");
    EXPECT_EQ(request.publicKey, h.updateConfiguration.publicKey);
    ASSERT_TRUE(request.runningBundle);
    EXPECT_EQ(request.runningBundle->path, "/home/u/Apps/ZovovaziMac.app");
    EXPECT_EQ(request.runningBuild, currentMacBuildVersion(h.bundleInfo));
    EXPECT_EQ(request.applicationsFolder, "/home/u/.local/opt");
    ASSERT_EQ(h.https.requests().size(), 2u);
    EXPECT_EQ(h.https.requests()[0].userAgent,
              "ZovovaziMac/" + std::to_string(currentMacBuildVersion(h.bundleInfo)));

    ASSERT_EQ(h.launcher.launched.size(), 1u);
    EXPECT_EQ(h.launcher.launched[0],
              relaunchArguments(4242, "/opt/ZovovaziMac.app/Contents/MacOS/zovovazi-receiver"));
    // The end state alone would not show the order; the sampled value proves that disabling came
    // before the relaunch.
    EXPECT_FALSE(enabledAtLaunch);
    EXPECT_FALSE(receiver.published().isReceiverEnabled);
    EXPECT_EQ(h.terminateCount, 1);
    // Success leaves the flag set while the process quits; the failure test expects it cleared.
    EXPECT_TRUE(receiver.published().isInstallingUpdate);
    EXPECT_TRUE(h.alerts.alerts.empty());
}

TEST_F(UpdateInstallationTest, WithNothingOfferedTheManifestIsFetchedFirstAndAnswersNothingSilently) {
    const struct {
        const char* name;
        std::function<void(FakeHttpsClient&)> serve;
        bool installs;
    } cases[] = {
        {"no network", [](FakeHttpsClient&) {}, false},
        {"same build", [](FakeHttpsClient& s) { s.serve(kManifestURL, R"({"version":"1.0.1","build":50})"); },
         false},
        {"newer build",
         [](FakeHttpsClient& s) {
             // Build 51 is newer than the 50 of the row before, so this row goes on to download
             // and install.
             s.serve(kManifestURL,
                     R"({"version":"2.0","build":51,"zipURL":"https://cdn.test/ZovovaziMac.zip"})");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and counts add up within a harness, and a manifest left pending by one row
        // would spare the next its fetch.
        ReceiverHarness harness;
        harness.https.serve(kArchiveURL, "archive");
        harness.https.serve(kArchiveURL + ".sig", "signature");
        c.serve(harness.https);
        MacBluetoothReceiver& receiver = harness.startPoweredOn();
        const std::string lastAction = receiver.published().lastAction;
        receiver.installPendingUpdateOneClick();
        harness.runUntilSettled();
        EXPECT_EQ(harness.installer.requests.size(), c.installs ? 1u : 0u);
        EXPECT_EQ(harness.terminateCount, c.installs ? 1 : 0);
        // Even the row without a network stays silent: a failed manifest fetch is not reported as
        // a failed update.
        EXPECT_TRUE(harness.alerts.alerts.empty());
        if (c.installs) {
            EXPECT_EQ(receiver.published().availableUpdateVersion, "2.0");
        } else {
            EXPECT_FALSE(receiver.published().isInstallingUpdate);
            EXPECT_EQ(receiver.published().lastAction, lastAction);
            EXPECT_FALSE(receiver.update.pendingUpdateManifest);
        }
    }
}

TEST_F(UpdateInstallationTest, EveryFailureShowsTheRetryTextAndTheDiskImageOfferAndKeepsTheUpdateOffered) {
    const struct {
        const char* name;
        // Gets the harness before the receiver starts and a copy of the manifest, so a row can
        // break the address, key, network, installer or launcher.
        std::function<void(ReceiverHarness&, MacRemoteUpdateManifest&)> arrange;
        std::string message;
        // False for the rows that must be refused before any request is sent.
        bool downloads;
    } cases[] = {
        {"http archive address", [](auto&, auto& m) { m.zipURL = "http://cdn.test/ZovovaziMac.zip"; },
         UpdateError::url(UrlErrorCode::badURL).message, false},
        {"file archive address", [](auto&, auto& m) { m.zipURL = "file:///tmp/ZovovaziMac.zip"; },
         UpdateError::url(UrlErrorCode::badURL).message, false},
        {"no key", [](auto& h, auto&) { h.updateConfiguration.publicKey.reset(); },
         "Code signature verification failed: no update signing key is built in", false},
        {"download error",
         [](auto& h, auto&) {
             h.https.responses[kArchiveURL] =
                 HttpsResponse{HttpsFailure{HttpsFailureKind::timedOut, "after 60 s"}, 0, {}};
         },
         UpdateError::url(UrlErrorCode::timedOut, "after 60 s").message, true},
        {"status 404",
         [](auto& h, auto&) {
             // There is no transport failure here; the status alone makes the answer a failure.
             h.https.responses[kArchiveURL] = HttpsResponse{{}, 404, {}};
         },
         UpdateError::url(UrlErrorCode::badServerResponse, "HTTP 404").message, true},
        {"refused package",
         [](auto& h, auto&) {
             // Both downloads succeed in this row, so the refusal can only come from the
             // installer.
             h.installer.answer = [](const UpdateInstallRequest&) -> UpdateOutcome<InstalledUpdate> {
                 return UpdateError::update(UpdateErrorCode::unexpectedIdentifier);
             };
         },
         "Unexpected bundle identifier in update package.", true},
        {"relaunch cannot start",
         [](auto& h, auto&) {
             h.launcher.result = LaunchResult{0, std::make_error_code(std::errc::no_such_file_or_directory)};
         },
         "No such file or directory", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverHarness harness;
        harness.https.serve(kArchiveURL, "archive");
        harness.https.serve(kArchiveURL + ".sig", "signature");
        MacRemoteUpdateManifest manifest = offered();
        c.arrange(harness, manifest);
        MacBluetoothReceiver& receiver = harness.startPoweredOn();
        receiver.update.pendingUpdateManifest = manifest;
        receiver.installPendingUpdateOneClick();
        harness.runUntilSettled();

        EXPECT_FALSE(receiver.published().isInstallingUpdate);
        EXPECT_EQ(receiver.published().lastAction, "Update failed \u2014 click to retry");
        ASSERT_EQ(harness.alerts.alerts.size(), 1u);
        EXPECT_EQ(harness.alerts.alerts[0], (Alert{"Automatic Update Could Not Complete",
                                                   c.message + kFailureText,
                                                   {"Download .dmg", "Cancel"}}));
        // The offer survives the failure, so a retry needs no new manifest.
        EXPECT_EQ(receiver.update.pendingUpdateManifest, manifest);
        EXPECT_EQ(harness.terminateCount, 0);
        // The two sides are opposites: for the http row downloads is false, so the request list
        // must be empty.
        EXPECT_EQ(harness.https.requests().empty(), !c.downloads);
        // The receiver was disabled only for a relaunch, and stays so when the relaunch failed.
        EXPECT_EQ(receiver.published().isReceiverEnabled, std::string(c.name) != "relaunch cannot start");
    }
}

TEST_F(UpdateInstallationTest, DownloadDmgOpensAnHttpsDiskImageInTheBrowserAndCancelNothing) {
    const struct {
        const char* name;
        std::string diskImage;
        // An index into the alert's buttons: 0 is "Download .dmg" and 1 is "Cancel".
        std::size_t choice;
        bool opens;
    } cases[] = {
        {"download", "https://cdn.test/ZovovaziMac.dmg", 0, true},
        {"cancel", "https://cdn.test/ZovovaziMac.dmg", 1, false},
        {"download from http", "http://cdn.test/ZovovaziMac.dmg", 0, false},
        {"download a file", "file:///Applications/Calculator.app", 0, false},
        {"download by another scheme", "x-handler:run", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverHarness harness;
        MacBluetoothReceiver& receiver = harness.startPoweredOn();
        MacRemoteUpdateManifest manifest = offered();
        manifest.dmgURL = c.diskImage;
        receiver.update.pendingUpdateManifest = manifest;
        // Any failure would raise the alert; this one leaves the disk image address untouched.
        harness.https.responses[kArchiveURL] = HttpsResponse{{}, 500, {}};
        receiver.installPendingUpdateOneClick();
        harness.runUntilSettled();
        ASSERT_EQ(harness.alerts.openCount(), 1u);
        harness.alerts.choose(c.choice);
        // Comparing the whole list also shows that a refused scheme opens nothing else in its
        // place.
        EXPECT_EQ(harness.desktopLinks.openedURLs,
                  c.opens ? std::vector<std::string>{c.diskImage} : std::vector<std::string>{});
    }
}

TEST_F(UpdateInstallationTest, AfterAFailureTheNextClickStartsOverWithAFreshDownload) {
    MacBluetoothReceiver& receiver = start();
    offer(receiver);
    // Replaces the archive served in SetUp, so only the first click fails.
    h.https.responses[kArchiveURL] = HttpsResponse{{}, 500, {}};
    receiver.installPendingUpdateOneClick();
    h.runUntilSettled();
    h.alerts.choose(1);
    EXPECT_EQ(h.https.requestCount(kArchiveURL), 1u);

    h.https.serve(kArchiveURL, "archive");
    receiver.installPendingUpdateOneClick();
    h.runUntilSettled();
    // One request per click: the count goes from 1 to 2, so the retry reuses nothing from the
    // failed run.
    EXPECT_EQ(h.https.requestCount(kArchiveURL), 2u);
    EXPECT_EQ(h.terminateCount, 1);
}

}  // namespace
}  // namespace zovovazi::testing
