/*
 * Describes a small application bundle as a list of entries and reads folders back for comparison.
 * bundleEntries turns a description into entries, with the property list text from infoPlist, and
 * writeEntries lays such a list out on disk. snapshotTree reads a folder into a map that compares
 * with ==, so a test can tell whether a tree changed.
 */
#include "tests/support/UpdateBundles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zovovazi::testing {

// The values go into the XML as they are, so they must hold no markup characters such as & or <.
std::string infoPlist(const BundleDescription& bundle) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleExecutable</key><string>" +
           bundle.executable +
           "</string>\n"
           "  <key>CFBundleIdentifier</key><string>" +
           bundle.identifier +
           "</string>\n"
           "  <key>CFBundleShortVersionString</key><string>" +
           bundle.version +
           "</string>\n"
           "  <key>CFBundleVersion</key><string>" +
           bundle.build +
           "</string>\n"
           "</dict>\n</plist>\n";
}

std::vector<ZipEntry> bundleEntries(const BundleDescription& bundle, const std::string& folder) {
    return {
        ZipEntry::directory(folder + "/"),
        ZipEntry::directory(folder + "/Contents/"),
        ZipEntry::file(folder + "/Contents/Info.plist", infoPlist(bundle)),
        ZipEntry::directory(folder + "/Contents/MacOS/"),
        ZipEntry::file(folder + "/Contents/MacOS/" + bundle.executable, kMarkerProgram, 0755),
        ZipEntry::directory(folder + "/Contents/Resources/"),
        ZipEntry::file(folder + "/Contents/Resources/build.txt", bundle.resource),
        ZipEntry::link(folder + "/Contents/Current", "Resources/build.txt"),
    };
}

void writeEntries(const std::string& folder, const std::vector<ZipEntry>& entries) {
    for (const ZipEntry& entry : entries) {
        const std::filesystem::path path = std::filesystem::path(folder) / entry.name;
        switch (entry.type) {
            case ZipEntry::Type::directory:
                std::filesystem::create_directories(path);
                ::chmod(path.c_str(), entry.mode);
                break;
            case ZipEntry::Type::file:
                std::filesystem::create_directories(path.parent_path());
                // The temporary stream closes at the end of this statement, so the contents are
                // written out before the mode is set.
                std::ofstream(path, std::ios::binary) << entry.contents;
                ::chmod(path.c_str(), entry.mode);
                break;
            case ZipEntry::Type::symbolicLink:
                std::filesystem::create_directories(path.parent_path());
                // The target is stored as given and resolves from the link's own folder:
                // Contents/Current with the target Resources/build.txt leads to
                // Contents/Resources/build.txt.
                std::filesystem::create_symlink(entry.target, path);
                break;
        }
    }
}

FileTree snapshotTree(const std::string& folder) {
    FileTree tree;
    std::error_code error;
    // A missing folder sets error and gives an empty tree. The iterator does not descend into
    // links to folders.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            continue;
        }
        TreeItem item;
        // Keeps the permission, set-id and sticky bits and drops the file type: 0100755 becomes
        // 0755.
        item.mode = status.st_mode & 07777;
        if (S_ISDIR(status.st_mode)) {
            item.type = 'd';
        } else if (S_ISLNK(status.st_mode)) {
            item.type = 'l';
            // The permission bits of a link differ between platforms, so they stay out of the
            // comparison.
            item.mode = 0;
            item.contents = std::filesystem::read_symlink(path).string();
        } else {
            item.type = 'f';
            std::ifstream file(path, std::ios::binary);
            item.contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        // Keys relative to the folder let equal trees in different places compare equal.
        tree[path.lexically_relative(folder).string()] = std::move(item);
    }
    return tree;
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The names come in no particular order, so a caller that compares them must sort first.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace zovovazi::testing
