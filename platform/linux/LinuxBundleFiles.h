#pragma once

#include <functional>

#include "platform/BundleFiles.h"

namespace zovovazi {

// Bundle file work on Linux: folders walked by descriptor without following links, the swap with
// renameat2.
class LinuxBundleFiles final : public BundleFiles {
  public:
    // renameat2 with these flags (RENAME_EXCHANGE, RENAME_NOREPLACE or 0); 0 on success, else -1 with errno.
    using RenameFunction = std::function<int(const char* from, const char* to, unsigned int flags)>;

    LinuxBundleFiles();
    // For tests: another rename, such as one of a file system that cannot trade places.
    explicit LinuxBundleFiles(RenameFunction rename);

    std::filesystem::path temporaryRoot() override;
    std::error_code makePrivateFolder(const std::filesystem::path& path) override;
    std::error_code writeNewFile(const std::filesystem::path& path, const Bytes& contents) override;
    void removeTree(const std::filesystem::path& path) override;
    bool exists(const std::filesystem::path& path) override;
    bool isRealFolder(const std::filesystem::path& path) override;
    bool isWritableFolder(const std::filesystem::path& path) override;
    bool isOnReadOnlyMount(const std::filesystem::path& path) override;
    std::error_code copyTree(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::error_code checkExecutable(const std::filesystem::path& path) override;
    std::error_code swapIntoPlace(const std::filesystem::path& staged,
                                  const std::filesystem::path& target) override;

  private:
    // Moves from to the free name to; fails when anything exists there.
    std::error_code moveToFreeName(const std::filesystem::path& from, const std::filesystem::path& to);

    RenameFunction rename_;
};

}  // namespace zovovazi
