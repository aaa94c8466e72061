#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Where an application bundle keeps its parts: <name>.app/Contents/Info.plist and the executable in
// <name>.app/Contents/MacOS/.
namespace zovovazi {

inline constexpr std::string_view kBundleExecutableKey = "CFBundleExecutable";

// The bundle whose Contents/MacOS folder holds the executable at this absolute path; none when the path has
// no such place.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

// The bundle of this process's executable (/proc/self/exe), canonical; none outside a bundle.
std::optional<std::filesystem::path> runningBundle();

std::filesystem::path bundleInfoFile(const std::filesystem::path& bundle);
std::filesystem::path bundleExecutableFolder(const std::filesystem::path& bundle);

}  // namespace zovovazi
