/*
 * Copies the running application bundle to the applications folder, starts the copy and ends this
 * process. The steps run strictly in that order, and a failure before the end is reported as the
 * last action and leaves this process running.
 */
#include <string>

#include "update/BundlePlacement.h"
#include "update/UpdateTarget.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::string_view kMoveFailedPrefix = "Move to /Applications failed: ";

std::string moveFailedText(std::string_view reason) {
    return std::string(kMoveFailedPrefix) + std::string(reason);
}

std::string notStartableText(const std::error_code& error) {
    return moveFailedText("the copy could not be started (" + error.message() + ")");
}

}  // namespace

// False also when the process does not run from a bundle.
bool MacBluetoothReceiver::runsFromMountedVolume() const {
    const std::optional<RunningBundleLocation>& running = services_.selfUpdate.runningBundle;
    return running && running->onMountedVolume;
}

void MacBluetoothReceiver::installToApplicationsAndRelaunch() {
    SelfUpdateServices& selfUpdate = services_.selfUpdate;
    if (!selfUpdate.runningBundle) {
        setLastAction(moveFailedText("not running from an application bundle"), true);
        return;
    }
    // The destination is only ever swapped with a complete copy whose executable can start.
    const BundlePlacement placement = placeBundle(selfUpdate.files, selfUpdate.runningBundle->path,
                                                  applicationsBundlePath(selfUpdate.applicationsFolder()));
    // A copy whose executable fails gets the same "could not be started" text as a failed launch
    // below; copy and swap errors are reported with the bare system message.
    switch (placement.failedStep) {
        case PlacementStep::none:
            break;
        case PlacementStep::executable:
            setLastAction(notStartableText(placement.error), true);
            return;
        case PlacementStep::copy:
        case PlacementStep::swap:
            setLastAction(moveFailedText(placement.error.message()), true);
            return;
    }
    // The copy starts once this process has ended, so that one receiver runs at a time.
    const LaunchResult launched = selfUpdate.launcher.launchDetached(
        relaunchArguments(selfUpdate.processIdentifier, placement.executable));
    // The copy is already in place here and only its start failed. This process must stay, or no
    // receiver would be running.
    if (launched.error) {
        setLastAction(notStartableText(launched.error), true);
        return;
    }
    endProcess();
}

}  // namespace zovovazi
