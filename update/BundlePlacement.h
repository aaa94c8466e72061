#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/BundleFiles.h"

// Putting a bundle in place of another and starting it once this process has ended: shared by the
// self-update and the move to the applications folder.
namespace zovovazi {

// The program the relaunch runs, and the script it is given: it waits until the old process ($1) has gone,
// probing every 0.1 s, then becomes the new executable ($2).
inline constexpr std::string_view kRelaunchShell = "/bin/sh";
inline constexpr std::string_view kRelaunchScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\"";

// A fresh name beside the target: ".ZovovaziMac-upd-" + the first 8 characters of a new UUID + ".app".
std::filesystem::path stagedCopyPath(const std::filesystem::path& target);

// Contents/MacOS/ + the bundle's CFBundleExecutable, when that is a plain name (not empty, no "/", not "."
// or ".."); none otherwise or when the bundle's Info.plist cannot be read.
std::optional<std::filesystem::path> bundleExecutablePath(const std::filesystem::path& bundle);

// The relaunch's argument vector: the shell, "-c", the script, "--" (the script's $0), the old process's
// identifier and the new executable.
std::vector<std::string> relaunchArguments(std::int32_t processIdentifier,
                                           const std::filesystem::path& executable);

enum class PlacementStep { none, copy, executable, swap };

struct BundlePlacement {
    // The step that failed, with the system's error; none when the bundle is in place.
    PlacementStep failedStep = PlacementStep::none;
    std::error_code error;
    // The executable of the bundle in place.
    std::filesystem::path executable;

    bool placed() const { return failedStep == PlacementStep::none; }
};

// Copies the source bundle to a staged copy beside the target, makes sure the staged copy's executable can
// be started, then swaps it into the target's place. Whatever fails, no staged copy is left behind and the
// target is either as it was or the complete new bundle.
BundlePlacement placeBundle(BundleFiles& files, const std::filesystem::path& source,
                            const std::filesystem::path& target);

}  // namespace zovovazi
