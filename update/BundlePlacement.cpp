/*
 * Puts a new bundle in the place of an old one and prepares the command that starts it. The source
 * is first copied beside the target under a fresh name and checked there, so the target is touched
 * only by the final swap. The executable's name comes from the copy's own Info.plist, and the
 * resulting path feeds the relaunch arguments.
 */
#include "update/BundlePlacement.h"

#include "platform/PropertyList.h"
#include "platform/RunningBundle.h"
#include "platform/Uuid.h"

namespace zovovazi {

std::filesystem::path stagedCopyPath(const std::filesystem::path& target) {
    return target.parent_path() / (".ZovovaziMac-upd-" + Uuid::random().text().substr(0, 8) + ".app");
}

std::optional<std::filesystem::path> bundleExecutablePath(const std::filesystem::path& bundle) {
    const std::optional<BundleInfo::Dictionary> info = readPropertyListDictionary(bundleInfoFile(bundle));
    if (!info) {
        return std::nullopt;
    }
    const std::optional<std::string> name = BundleInfo(*info).string(kBundleExecutableKey);
    // The name comes from the bundle, and a slash or ".." could lead out of its executable folder,
    // as "../../bin/sh" would.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) {
        return std::nullopt;
    }
    return bundleExecutableFolder(bundle) / *name;
}

std::vector<std::string> relaunchArguments(std::int32_t processIdentifier,
                                           const std::filesystem::path& executable) {
    return {std::string(kRelaunchShell),       "-c",
            std::string(kRelaunchScript),      "--",
            std::to_string(processIdentifier), executable.string()};
}

BundlePlacement placeBundle(BundleFiles& files, const std::filesystem::path& source,
                            const std::filesystem::path& target) {
    const std::filesystem::path staged = stagedCopyPath(target);
    BundlePlacement placement;
    // Each branch is reached only when the steps before it succeeded, as an error code tests true
    // on failure.
    if (const std::error_code error = files.copyTree(source, staged)) {
        placement = {PlacementStep::copy, error, {}};
    } else if (const std::optional<std::filesystem::path> executable = bundleExecutablePath(staged);
               !executable) {
        placement = {
            PlacementStep::executable, std::make_error_code(std::errc::no_such_file_or_directory), {}};
    } else if (const std::error_code notStartable = files.checkExecutable(*executable)) {
        placement = {PlacementStep::executable, notStartable, {}};
    } else if (const std::error_code notSwapped = files.swapIntoPlace(staged, target)) {
        placement = {PlacementStep::swap, notSwapped, {}};
    } else {
        // The path was found in the staged copy, whose name is gone by now:
        // "/opt/.ZovovaziMac-upd-1a2b3c4d.app/Contents/MacOS/x" becomes
        // "/opt/ZovovaziMac.app/Contents/MacOS/x".
        placement.executable = target / executable->lexically_relative(staged);
    }
    // The staged copy, or after the swap what is left of the old bundle under its name.
    files.removeTree(staged);
    return placement;
}

}  // namespace zovovazi
