#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/BundleFiles.h"

// Where the running bundle lives and where an update or a move puts the new one.
namespace zovovazi {

inline constexpr std::string_view kBundleName = "ZovovaziMac.app";

// The running bundle: its canonical path, and whether it lies on a mounted volume.
struct RunningBundleLocation {
    std::string path;
    bool onMountedVolume = false;
};

// A volume a copy cannot be changed on: under "/media/", "/run/media/" or "/mnt/", where removable media and
// images are mounted, or on a file system mounted read-only.
bool isOnMountedVolume(std::string_view canonicalPath, bool onReadOnlyMount);

// The bundle at this canonical path, with what its file system tells of it.
RunningBundleLocation locateBundle(const std::string& canonicalPath, BundleFiles& files);

// The applications folder + "/ZovovaziMac.app".
std::string applicationsBundlePath(std::string_view applicationsFolder);

struct UpdateTargetFacts {
    // None outside a bundle.
    std::optional<RunningBundleLocation> running;
    // The running bundle's folder may be written.
    bool runningFolderWritable = false;
    bool applicationsFolderWritable = false;
    // applicationsBundlePath() of the applications folder.
    std::string applicationsBundle;
};

// The bundle an update replaces: the one in the applications folder, unless that folder cannot be written
// while the running bundle's own folder can and it is on no mounted volume; then the running bundle itself.
// Outside a bundle, the applications folder's.
std::string chooseUpdateTarget(const UpdateTargetFacts& facts);

}  // namespace zovovazi
