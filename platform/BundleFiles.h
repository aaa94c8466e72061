#pragma once

#include <filesystem>
#include <system_error>

#include "platform/Bytes.h"

namespace zovovazi {

// The file work of putting an application bundle in place. Every operation names its items by absolute
// path and reports the system's error. Safe to use from any thread.
class BundleFiles {
  public:
    virtual ~BundleFiles() = default;

    // The canonical form of $TMPDIR, or "/tmp" when it is unset or cannot be resolved.
    virtual std::filesystem::path temporaryRoot() = 0;
    // Makes a folder only this user may enter (0700). Fails when anything, a symbolic link included,
    // exists under the name.
    virtual std::error_code makePrivateFolder(const std::filesystem::path& path) = 0;
    // Writes a new file only this user may read (0600). Fails when anything exists under the name.
    virtual std::error_code writeNewFile(const std::filesystem::path& path, const Bytes& contents) = 0;
    // Removes the item and everything below it, never following symbolic links. Errors are ignored.
    virtual void removeTree(const std::filesystem::path& path) = 0;

    // Whether anything, a dangling symbolic link included, exists under the name.
    virtual bool exists(const std::filesystem::path& path) = 0;
    // A folder itself, not a symbolic link to one.
    virtual bool isRealFolder(const std::filesystem::path& path) = 0;
    // This process may create and remove items in the folder.
    virtual bool isWritableFolder(const std::filesystem::path& path) = 0;
    // The item lies on a file system mounted read-only.
    virtual bool isOnReadOnlyMount(const std::filesystem::path& path) = 0;

    // Copies a folder tree to a new name: folders and regular files with their contents, symbolic links as
    // links with the same target, modes without setuid, setgid, sticky or group and other write. Any other
    // type of item fails the copy (what was copied until then stays for the caller to remove).
    virtual std::error_code copyTree(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // The item is a regular file (not a link to one) that this process may execute.
    virtual std::error_code checkExecutable(const std::filesystem::path& path) = 0;
    // Puts the staged item at the target's name. When the target exists, the two trade places in one step
    // and the old item, now under the staged name, is removed; where the file system cannot trade places,
    // the old item is moved aside first and moved back when the staged one cannot take its place. The
    // target's name never stays empty while an old item existed.
    virtual std::error_code swapIntoPlace(const std::filesystem::path& staged,
                                          const std::filesystem::path& target) = 0;
};

}  // namespace zovovazi
