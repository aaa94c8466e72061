/*
 * Carries a one-click update from the menu through to the restart: the manifest already on offer,
 * or one fetched on the spot, is checked, its archive is downloaded and installed off the main
 * thread, and the new build is launched before this process ends. isInstallingUpdate acts as the
 * lock for the whole run: it is raised at the start and lowered by the failure path or when the
 * server offers nothing newer. On success it stays raised, because the process ends. Refused
 * manifests, failed downloads, failed installations and failed launches all meet in
 * failUpdateInstallation, which offers the disk image for a download by hand.
 */
#include "update/BundlePlacement.h"
#include "update/UpdateRequests.h"
#include "receiver/MacBluetoothReceiver.h"
#include "receiver/update/OffMainThread.h"

namespace zovovazi {

void MacBluetoothReceiver::installPendingUpdateOneClick() {
    if (published_.isInstallingUpdate) {
        return;
    }
    // Raised before the fetch or the installation begins, so a second click during either one
    // returns at the check above.
    publish(&PublishedValues::isInstallingUpdate, true);
    if (update.pendingUpdateManifest) {
        installUpdate(*update.pendingUpdateManifest);
        return;
    }
    // Nothing is offered: ask the server first, and stop without a word when it offers nothing newer.
    fetchRemoteUpdateManifest(
        [](MacBluetoothReceiver& self, const UpdateOutcome<MacRemoteUpdateManifest>& outcome) {
            // ok() has to be tested first: the short-circuit keeps value() from being read on a
            // failed fetch.
            if (!outcome.ok() ||
                !outcome.value().offersUpdateOver(currentMacBuildVersion(self.services_.bundleInfo))) {
                self.publish(&PublishedValues::isInstallingUpdate, false);
                return;
            }
            self.offerUpdate(outcome.value());
            self.installUpdate(outcome.value());
        });
}

void MacBluetoothReceiver::installUpdate(const MacRemoteUpdateManifest& manifest) {
    setLastAction("Updating to v" + manifest.version + "...", true);
    SelfUpdateServices& selfUpdate = services_.selfUpdate;
    // Refused before any connection: an address other than https, and a build without a key to check the
    // signature with.
    if (!isHttpsURL(manifest.zipURL)) {
        failUpdateInstallation(manifest, UpdateError::url(UrlErrorCode::badURL));
        return;
    }
    if (!selfUpdate.configuration.publicKey) {
        failUpdateInstallation(manifest, UpdateError::signature("no update signing key is built in"));
        return;
    }
    UpdateInstallRequest request{manifest,
                                 {},
                                 selfUpdate.configuration.publicKey,
                                 selfUpdate.runningBundle,
                                 currentMacBuildVersion(services_.bundleInfo),
                                 selfUpdate.applicationsFolder()};
    // The worker owns the request but only refers to the https client and the installer. Its
    // lambda is mutable because the request is completed inside it, and the second lambda copies
    // the manifest, since the reference passed in need not outlive this call.
    runOffMainThread(
        services_.workQueues.global(QualityOfService::userInitiated), services_.mainQueue, weak_from_this(),
        [&https = selfUpdate.https, &installer = selfUpdate.installer,
         request = std::move(request)]() mutable -> UpdateOutcome<InstalledUpdate> {
            UpdateOutcome<DownloadedUpdate> downloaded =
                downloadUpdateArchive(https, request.manifest.zipURL, request.runningBuild);
            if (!downloaded.ok()) {
                // A failed download becomes the outcome of the whole job, so the installer is not
                // reached and the error arrives at the same handler as an installation error.
                return downloaded.error();
            }
            // The request was built with an empty download, which has to be filled in before
            // install gets it.
            request.download = std::move(downloaded.value());
            return installer.install(request);
        },
        [manifest](MacBluetoothReceiver& self, const UpdateOutcome<InstalledUpdate>& installed) {
            if (!installed.ok()) {
                self.failUpdateInstallation(manifest, installed.error());
                return;
            }
            self.relaunchInstalledUpdate(manifest, installed.value());
        });
}

void MacBluetoothReceiver::relaunchInstalledUpdate(const MacRemoteUpdateManifest& manifest,
                                                   const InstalledUpdate& installed) {
    SelfUpdateServices& selfUpdate = services_.selfUpdate;
    setReceiverEnabled(false);
    const LaunchResult launched = selfUpdate.launcher.launchDetached(
        relaunchArguments(selfUpdate.processIdentifier, installed.executable));
    if (launched.error) {
        // The new build is in place; the receiver stays disabled until it is enabled from the menu.
        failUpdateInstallation(manifest, UpdateError::system(launched.error));
        return;
    }
    endProcess();
}

void MacBluetoothReceiver::failUpdateInstallation(const MacRemoteUpdateManifest& manifest,
                                                  const UpdateError& error) {
    // Lowered here because the message below invites a retry, which installPendingUpdateOneClick
    // would otherwise turn away.
    publish(&PublishedValues::isInstallingUpdate, false);
    setLastAction("Update failed \u2014 click to retry", true);
    Alert alert{"Automatic Update Could Not Complete",
                error.message + "\n\nWould you like to download ZovovaziMac.dmg directly in your browser?",
                {"Download .dmg", "Cancel"}};
    // The answer may come after the receiver is gone, so the callback holds it weakly and carries
    // its own copy of the address. The choice is an index into the buttons: 0 is the download, 1
    // is Cancel.
    services_.selfUpdate.alerts.present(alert,
                                        [weak = weak_from_this(), diskImage = manifest.dmgURL](std::size_t choice) {
                                            const auto self = weak.lock();
                                            // Only an https disk image is handed to the desktop: any other
                                            // scheme's handler could run what the server names.
                                            if (self && choice == 0 && isHttpsURL(diskImage)) {
                                                self->services_.desktopLinks.openURL(diskImage);
                                            }
                                        });
}

}  // namespace zovovazi
