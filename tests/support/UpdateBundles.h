#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/ZipArchive.h"

// Application bundles for the tests of the updater and the move: their entries, on disk or in an archive.
namespace zovovazi::testing {

// Writes "$0" (the path it was started as) to "$0.started" beside itself.
inline constexpr const char* kMarkerProgram = "#!/bin/sh\nprintf '%s' \"$0\" > \"$0.started\"\n";

struct BundleDescription {
    std::string identifier = "net.zovovazi.mac";
    std::string version = "2.0";
    std::string build = "60";
    std::string executable = "zovovazi-receiver";
    // Tells two bundles apart.
    std::string resource = "new";
};

std::string infoPlist(const BundleDescription& bundle);

// The entries of a bundle under the folder name ("ZovovaziMac.app" in an archive): its Info.plist, the marker
// program as its executable, a resource and a link inside.
std::vector<ZipEntry> bundleEntries(const BundleDescription& bundle,
                                    const std::string& folder = "ZovovaziMac.app");

// Writes the entries below the folder, as they say.
void writeEntries(const std::string& folder, const std::vector<ZipEntry>& entries);

// Every item below a folder: its type ('d', 'f' or 'l'), mode and contents or link target.
struct TreeItem {
    char type = 0;
    unsigned mode = 0;
    std::string contents;
    friend bool operator==(const TreeItem&, const TreeItem&) = default;
};
using FileTree = std::map<std::string, TreeItem>;
FileTree snapshotTree(const std::string& folder);

// The names in a folder; empty when it does not exist.
std::vector<std::string> folderNames(const std::string& folder);

}  // namespace zovovazi::testing
