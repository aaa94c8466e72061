/*
 * Creates, copies, removes, tests and swaps files and folders through Linux system calls. Copying
 * and removing walk a tree by descriptor: each level opens its folder without following a link and
 * reaches the items by name relative to it. A swap exchanges the staged item with the target in
 * one rename, or goes through an aside name where the file system cannot exchange. Renames go
 * through the function given at construction. Errors come from errno, so it has to be read before
 * another call can change it.
 */
#include "platform/linux/LinuxBundleFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace zovovazi {

namespace {

// Folders nested deeper than this are neither copied nor removed: each level holds descriptors open.
constexpr int kMaxTreeDepth = 128;
// Every mode bit a copied item may keep: no setuid, setgid or sticky bit, no write for group and others.
constexpr mode_t kCopiedModeMask = 0755;

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

// A descriptor that closes itself.
class Descriptor {
  public:
    // Takes ownership of fd; a negative value means that nothing is open.
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Two owners would close the same number twice, the second time perhaps after it was given to
    // another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, reporting the error of the close.
    std::error_code close() {
        // Cleared before closing, so the destructor does not close the number again, even when
        // close reports an error.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code() : lastError();
    }

  private:
    int fd_;
};

// The names in an open folder, "." and ".." left out. The descriptor stays open.
std::error_code listFolder(int folder, std::vector<std::string>& names) {
    // closedir closes the descriptor it was given, so the listing gets a duplicate. The two share
    // one read position, hence the rewind before reading.
    const int copy = ::dup(folder);
    if (copy < 0) {
        return lastError();
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        // Saved first, as the close below may change errno.
        const std::error_code error = lastError();
        ::close(copy);
        return error;
    }
    ::rewinddir(listing);
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call, since the work in between may set it.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    const std::error_code error = errno != 0 ? lastError() : std::error_code();
    ::closedir(listing);
    return error;
}

// write may take only part of the data: of 65536 bytes with 40960 written, 24576 remain for the
// next round. An interrupted call is repeated.
std::error_code writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

std::error_code copyFileContents(int from, int to) {
    std::array<std::uint8_t, 64 * 1024> buffer{};
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        if (got == 0) {
            return {};
        }
        if (const std::error_code error = writeAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return error;
        }
    }
}

// Copies one item, and a folder's contents by calling itself with depth + 1. The first error ends
// the whole copy, and what was made up to then stays.
std::error_code copyItem(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                         int depth) {
    struct stat status {};
    if (::fstatat(fromFolder, fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError();
    }
    const mode_t mode = status.st_mode & kCopiedModeMask;
    if (S_ISLNK(status.st_mode)) {
        // One byte more than the reported length, because readlinkat cuts a long target without an
        // error. For a length of 10 the buffer holds 11; a result of 11 means the link has grown
        // and may be cut, so the caller is told to try again.
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(fromFolder, fromName.c_str(), target.data(), target.size());
        if (length < 0) {
            return lastError();
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            return std::make_error_code(std::errc::resource_unavailable_try_again);
        }
        target.resize(static_cast<std::size_t>(length));
        // The link is made anew with the same text, so a relative target now counts from the new
        // place.
        return ::symlinkat(target.c_str(), toFolder, toName.c_str()) == 0 ? std::error_code() : lastError();
    }
    if (S_ISREG(status.st_mode)) {
        const Descriptor source(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source.valid()) {
            return lastError();
        }
        // O_EXCL makes this fail on an existing item instead of writing into it. The file is for
        // this user alone until its contents are complete.
        Descriptor copy(
            ::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid()) {
            return lastError();
        }
        if (const std::error_code error = copyFileContents(source.get(), copy.get())) {
            return error;
        }
        // Set on the open file because the umask would trim a mode given to openat.
        if (::fchmod(copy.get(), mode) != 0) {
            return lastError();
        }
        // Closed explicitly, as a late write error can show up here and the destructor would drop
        // it.
        return copy.close();
    }
    // Devices, pipes and sockets end the copy with an error; they are not skipped.
    if (!S_ISDIR(status.st_mode)) {
        return std::make_error_code(std::errc::not_supported);
    }
    // The top folder has depth 0, so folders at depths 0 to 127 are copied and one at 128 is an
    // error. Each level keeps two descriptors open, source and copy.
    if (depth >= kMaxTreeDepth) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    const Descriptor source(
        ::openat(fromFolder, fromName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid()) {
        return lastError();
    }
    // Made for this user alone while it fills, then given its mode.
    if (::mkdirat(toFolder, toName.c_str(), 0700) != 0) {
        return lastError();
    }
    const Descriptor copy(
        ::openat(toFolder, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!copy.valid()) {
        return lastError();
    }
    std::vector<std::string> names;
    if (const std::error_code error = listFolder(source.get(), names)) {
        return error;
    }
    for (const std::string& name : names) {
        if (const std::error_code error = copyItem(source.get(), name, copy.get(), name, depth + 1)) {
            return error;
        }
    }
    // The mode comes last: a folder with mode 0555 would not let an ordinary user put items into
    // it.
    return ::fchmod(copy.get(), mode) == 0 ? std::error_code() : lastError();
}

// Works as far as it can and reports nothing. An item that cannot be removed also keeps its parent
// folders, since removing a folder that is not empty fails.
void removeItem(int folder, const std::string& name, int depth) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    // A symbolic link is removed itself; what it points to is not touched.
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(folder, name.c_str(), 0);
        return;
    }
    if (depth < kMaxTreeDepth) {
        // A folder without write or search permission for its owner would keep its items.
        if ((status.st_mode & S_IRWXU) != S_IRWXU) {
            ::fchmodat(folder, name.c_str(), (status.st_mode & 07777) | S_IRWXU, 0);
        }
        const Descriptor inner(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::vector<std::string> names;
        // listFolder returns an error code, so "not" means success. The names are complete before
        // the first removal, so no listing is open while items disappear.
        if (inner.valid() && !listFolder(inner.get(), names)) {
            for (const std::string& item : names) {
                removeItem(inner.get(), item, depth + 1);
            }
        }
    }
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// EINVAL comes from a file system that does not know the flag, ENOSYS from a kernel without the
// call. Other errors are real failures and are not tried another way.
bool isUnsupportedRename(int error) {
    return error == EINVAL || error == ENOSYS;
}

// Lies next to the staged item: "/x/new" gives "/x/new.previous".
std::filesystem::path asideName(const std::filesystem::path& staged) {
    return staged.string() + ".previous";
}

}  // namespace

LinuxBundleFiles::LinuxBundleFiles()
    : LinuxBundleFiles([](const char* from, const char* to, unsigned int flags) {
          return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
      }) {}

// The function must behave like renameat2: return 0 on success, otherwise set errno, which the
// callers read.
LinuxBundleFiles::LinuxBundleFiles(RenameFunction rename) : rename_(std::move(rename)) {}

std::filesystem::path LinuxBundleFiles::temporaryRoot() {
    const char* configured = std::getenv("TMPDIR");
    if (configured != nullptr && configured[0] != '\0') {
        std::error_code error;
        // canonical resolves links and fails for a path that does not exist; /tmp is then used as
        // if TMPDIR were unset.
        std::filesystem::path canonical = std::filesystem::canonical(configured, error);
        if (!error) {
            return canonical;
        }
    }
    return "/tmp";
}

std::error_code LinuxBundleFiles::makePrivateFolder(const std::filesystem::path& path) {
    // mkdir fails on anything already at the path, a link included, so success means that this
    // call made the folder. The parent must exist.
    return ::mkdir(path.c_str(), 0700) == 0 ? std::error_code() : lastError();
}

std::error_code LinuxBundleFiles::writeNewFile(const std::filesystem::path& path, const Bytes& contents) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        return lastError();
    }
    if (const std::error_code error = writeAll(file.get(), contents.data(), contents.size())) {
        return error;
    }
    return file.close();
}

void LinuxBundleFiles::removeTree(const std::filesystem::path& path) {
    removeItem(AT_FDCWD, path.string(), 0);
}

// Looks at the item itself, so a link with a missing target exists. A path that cannot be examined
// counts as absent.
bool LinuxBundleFiles::exists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool LinuxBundleFiles::isRealFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Unlike isRealFolder, this follows a link to a folder. Adding items needs both write and search
// permission.
bool LinuxBundleFiles::isWritableFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool LinuxBundleFiles::isOnReadOnlyMount(const std::filesystem::path& path) {
    struct statvfs volume {};
    // A failed query counts as not read-only.
    return ::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

std::error_code LinuxBundleFiles::copyTree(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    return copyItem(AT_FDCWD, from.string(), AT_FDCWD, to.string(), 0);
}

std::error_code LinuxBundleFiles::checkExecutable(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return lastError();
    }
    // A link is refused even when it leads to an executable file.
    if (!S_ISREG(status.st_mode)) {
        return std::make_error_code(std::errc::permission_denied);
    }
    return ::access(path.c_str(), X_OK) == 0 ? std::error_code() : lastError();
}

std::error_code LinuxBundleFiles::moveToFreeName(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) {
    if (rename_(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // Only an unsupported flag leads on to the plain rename; an occupied name returns here as
    // EEXIST.
    if (!isUnsupportedRename(errno)) {
        return lastError();
    }
    // The file system cannot refuse to replace: look first.
    if (exists(to)) {
        return std::make_error_code(std::errc::file_exists);
    }
    return rename_(from.c_str(), to.c_str(), 0) == 0 ? std::error_code() : lastError();
}

std::error_code LinuxBundleFiles::swapIntoPlace(const std::filesystem::path& staged,
                                                const std::filesystem::path& target) {
    if (!exists(target)) {
        return moveToFreeName(staged, target);
    }
    // After the exchange the old item sits under the staged name, so removing "staged" removes the
    // old one. The target name is never vacant on this path.
    if (rename_(staged.c_str(), target.c_str(), RENAME_EXCHANGE) == 0) {
        removeTree(staged);
        return {};
    }
    if (!isUnsupportedRename(errno)) {
        return lastError();
    }
    const std::filesystem::path aside = asideName(staged);
    // If the aside name is taken, this fails while the target is still in place.
    if (const std::error_code error = moveToFreeName(target, aside)) {
        return error;
    }
    if (const std::error_code error = moveToFreeName(staged, target)) {
        // Puts the old item back under its name; the caller gets the error of the move that
        // failed.
        moveToFreeName(aside, target);
        return error;
    }
    // The old item goes only once the new one is in place. A failed removal does not change the
    // result.
    removeTree(aside);
    return {};
}

}  // namespace zovovazi
