/*
 * Fetches the update manifest and records whether it offers a newer build than the running one. A
 * manual check reports its outcome as the last action and, if the fetch worked, in an alert. The
 * silent check is tried on a timer, goes ahead only while the receiver is idle, and shows itself
 * only through the published version. Both store the time of a successful fetch under one key, so
 * a manual check also puts off the next silent one.
 */
#include "update/UpdateRequests.h"
#include "receiver/MacBluetoothReceiver.h"
#include "receiver/update/OffMainThread.h"

namespace zovovazi {

namespace {

constexpr std::string_view kLastSilentUpdateCheckKey = "zovovazi.mac.lastSilentUpdateCheckEpoch";
constexpr double kFirstSilentAttemptDelaySeconds = 18;
constexpr double kSilentAttemptIntervalSeconds = 3600;
constexpr double kSilentAttemptToleranceSeconds = 300;
// Attempts come about hourly, but a fetch needs 86,400 seconds, one day, since the last success.
// After a success at 10:00, an attempt at 09:30 the next day does nothing and one at 10:30 may
// fetch.
constexpr double kSilentCheckSpacingSeconds = 86'400;

}  // namespace

void MacBluetoothReceiver::fetchRemoteUpdateManifest(
    std::function<void(MacBluetoothReceiver&, UpdateOutcome<MacRemoteUpdateManifest>)> completion) {
    // The host is copied and the build read here, before the work moves to the other queue, so
    // that it touches no receiver state there. The https service is held by reference and must
    // outlive the work.
    runOffMainThread(
        services_.workQueues.global(QualityOfService::userInitiated), services_.mainQueue, weak_from_this(),
        [&https = services_.selfUpdate.https, host = services_.selfUpdate.configuration.host,
         build = currentMacBuildVersion(services_.bundleInfo)] {
            // The qualified name picks the free function; without it the member of the same name
            // would be found.
            return zovovazi::fetchRemoteUpdateManifest(https, host, build);
        },
        std::move(completion));
}

void MacBluetoothReceiver::checkForUpdates() {
    setLastAction("Checking for updates...", true);
    fetchRemoteUpdateManifest(
        [](MacBluetoothReceiver& self, const UpdateOutcome<MacRemoteUpdateManifest>& outcome) {
            self.finishManualUpdateCheck(outcome);
        });
}

void MacBluetoothReceiver::offerUpdate(const MacRemoteUpdateManifest& manifest) {
    update.pendingUpdateManifest = manifest;
    publish(&PublishedValues::availableUpdateVersion, std::optional<std::string>(manifest.version));
}

void MacBluetoothReceiver::finishManualUpdateCheck(const UpdateOutcome<MacRemoteUpdateManifest>& outcome) {
    if (!outcome.ok()) {
        // The check did not happen: nothing is known of a newer build.
        setLastAction("Update Check Failed: " + outcome.error().message, true);
        return;
    }
    // Stored before the builds are compared, so "up to date" counts as a finished check as well.
    // The failure path above leaves both this time and an earlier offer untouched.
    services_.defaults.setNumber(kLastSilentUpdateCheckKey, services_.clock.now());
    const MacRemoteUpdateManifest& manifest = outcome.value();
    const std::int64_t build = currentMacBuildVersion(services_.bundleInfo);
    const std::string marketingVersion = currentMarketingVersion(services_.bundleInfo);
    if (manifest.offersUpdateOver(build)) {
        offerUpdate(manifest);
        setLastAction("Update Available: v" + manifest.version, true);
        Alert alert{"ZovovaziMac v" + manifest.version + " is Available",
                    !manifest.releaseNotes.empty()
                        ? manifest.releaseNotes
                        : "A newer version of ZovovaziMac (Build " + std::to_string(manifest.build) +
                              ") is ready to install.",
                    {"Install & Relaunch", "Later"}};
        // The choice is the index of the button, so 0 is "Install & Relaunch". The receiver may be
        // gone by the time the user answers, hence the weak pointer.
        services_.selfUpdate.alerts.present(alert, [weak = weak_from_this()](std::size_t choice) {
            const auto self = weak.lock();
            if (self && choice == 0) {
                self->installPendingUpdateOneClick();
            }
        });
        return;
    }
    // An offer from an earlier check no longer holds, so the manifest and the published version
    // are withdrawn together.
    update.pendingUpdateManifest.reset();
    publish(&PublishedValues::availableUpdateVersion, std::optional<std::string>());
    setLastAction("Up to Date (v" + marketingVersion + ")", true);
    services_.selfUpdate.alerts.present(
        Alert{"You\u2019re Up to Date",
              "ZovovaziMac v" + marketingVersion + " (Build " + std::to_string(build) +
                  ") is currently the newest version available.",
              {"OK"}},
        [](std::size_t) {});
}

void MacBluetoothReceiver::startSilentIdleUpdateScheduler() {
    const auto attempt = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->maybePerformSilentIdleUpdateCheck();
        }
    };
    update.silentUpdateFirstAttempt = services_.mainQueue.postAfter(kFirstSilentAttemptDelaySeconds, attempt);
    update.silentUpdateTimer = services_.mainQueue.scheduleRepeating(kSilentAttemptIntervalSeconds,
                                                                     kSilentAttemptToleranceSeconds, attempt);
}

// Idle means enabled, unlocked, not installing, and with no device, presentation or laser in use.
// In spacebar mode isFrontmostSlidePresentation answers true unless the test presentation is
// visible, so silent attempts are then turned away.
bool MacBluetoothReceiver::isIdleForSilentUpdateCheck() {
    return published_.isReceiverEnabled && !isMacLockedOrInactive() && !published_.isInstallingUpdate &&
           !hasActivePhysicalDevice() && channels.activityByChannel.empty() &&
           channels.activeDeviceIdsSnapshot.empty() && !poll.isSlidePresentationDetected &&
           !isFrontmostSlidePresentation() && !laserOverlay_->state().isActive;
}

void MacBluetoothReceiver::maybePerformSilentIdleUpdateCheck() {
    if (!isIdleForSilentUpdateCheck()) {
        return;
    }
    // Without a stored time 0 is used, so the first attempt passes once the clock reads 86,400 or
    // more.
    const double lastCheck = services_.defaults.number(kLastSilentUpdateCheckKey).valueOr(0);
    if (services_.clock.now() - lastCheck < kSilentCheckSpacingSeconds) {
        return;
    }
    fetchRemoteUpdateManifest(
        [](MacBluetoothReceiver& self, const UpdateOutcome<MacRemoteUpdateManifest>& outcome) {
            self.finishSilentUpdateCheck(outcome);
        });
}

void MacBluetoothReceiver::finishSilentUpdateCheck(const UpdateOutcome<MacRemoteUpdateManifest>& outcome) {
    // No time is stored after a failure, so the next timer attempt may try again instead of
    // waiting a day.
    if (!outcome.ok()) {
        return;
    }
    services_.defaults.setNumber(kLastSilentUpdateCheckKey, services_.clock.now());
    const MacRemoteUpdateManifest& manifest = outcome.value();
    // Only the menu's update item tells of a change: no text, no alert.
    if (manifest.offersUpdateOver(currentMacBuildVersion(services_.bundleInfo))) {
        update.pendingUpdateManifest = manifest;
        // The manifest is replaced each time, but the version is published only when it differs,
        // so a repeated offer causes no needless change.
        if (published_.availableUpdateVersion != manifest.version) {
            publish(&PublishedValues::availableUpdateVersion, std::optional<std::string>(manifest.version));
        }
        return;
    }
    update.pendingUpdateManifest.reset();
    if (published_.availableUpdateVersion) {
        publish(&PublishedValues::availableUpdateVersion, std::optional<std::string>());
    }
}

}  // namespace zovovazi
