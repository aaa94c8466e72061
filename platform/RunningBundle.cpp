/*
 * Finds the application bundle around an executable purely from the shape of its path, and builds
 * the paths of the bundle's parts. Only the lookup for the running process touches the file
 * system, resolving the link to its executable first.
 */
#include "platform/RunningBundle.h"

#include <system_error>

namespace zovovazi {

std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable) {
    if (!executable.is_absolute() || !executable.has_filename()) {
        return std::nullopt;
    }
    // Climbs three levels: /opt/Foo.app/Contents/MacOS/foo gives MacOS, Contents and then
    // /opt/Foo.app, which is returned. The name comparisons are case-sensitive.
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app" ||
        bundle.stem().empty()) {
        return std::nullopt;
    }
    return bundle;
}

std::optional<std::filesystem::path> runningBundle() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return bundleOfExecutable(executable);
}

std::filesystem::path bundleInfoFile(const std::filesystem::path& bundle) {
    return bundle / "Contents" / "Info.plist";
}

std::filesystem::path bundleExecutableFolder(const std::filesystem::path& bundle) {
    return bundle / "Contents" / "MacOS";
}

}  // namespace zovovazi
