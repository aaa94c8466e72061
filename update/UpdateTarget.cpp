#include "update/UpdateTarget.h"

#include <array>

namespace zovovazi {

namespace {

constexpr std::array<std::string_view, 3> kRemovableMountFolders = {"/media/", "/run/media/", "/mnt/"};

}  // namespace

bool isOnMountedVolume(std::string_view canonicalPath, bool onReadOnlyMount) {
    if (onReadOnlyMount) {
        return true;
    }
    for (const std::string_view folder : kRemovableMountFolders) {
        if (canonicalPath.starts_with(folder)) {
            return true;
        }
    }
    return false;
}

RunningBundleLocation locateBundle(const std::string& canonicalPath, BundleFiles& files) {
    return RunningBundleLocation{canonicalPath,
                                 isOnMountedVolume(canonicalPath, files.isOnReadOnlyMount(canonicalPath))};
}

std::string applicationsBundlePath(std::string_view applicationsFolder) {
    return std::string(applicationsFolder) + "/" + std::string(kBundleName);
}

std::string chooseUpdateTarget(const UpdateTargetFacts& facts) {
    const std::string& applications = facts.applicationsBundle;
    if (!facts.running) {
        return applications;
    }
    const RunningBundleLocation& running = *facts.running;
    if (!running.onMountedVolume && facts.runningFolderWritable && running.path == applications) {
        return applications;
    }
    if (facts.applicationsFolderWritable || running.onMountedVolume) {
        return applications;
    }
    if (facts.runningFolderWritable) {
        return running.path;
    }
    return applications;
}

}  // namespace zovovazi
