/*
 * Writes to a uniquely named sibling file, then renames it over the target. One error variable
 * keeps the first failure and makes later steps skip themselves, while the descriptor is still
 * closed and the temporary file removed.
 */
#include "platform/linux/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zovovazi {

namespace {

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

std::error_code writeAll(int fd, std::string_view contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        // write may take fewer bytes than asked: if 4 of 10 go through, the next pass sends 6 from
        // offset 4.
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// Makes the rename itself durable; a failure goes unreported, as the new file is already in place.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                    mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return error;
    }
    // Staying in the same folder keeps both names on one file system, which rename requires.
    std::string pattern = file.string() + ".tmp-XXXXXX";
    // Close-on-exec, so that a process started meanwhile never inherits it.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    // mkostemp creates the file as 0600; fchmod sets the mode regardless of the umask.
    if (::fchmod(fd, mode) != 0) {
        error = lastError();
    }
    if (!error) {
        error = writeAll(fd, contents);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
    if (!error && ::fsync(fd) != 0) {
        error = lastError();
    }
    ::close(fd);
    if (!error && ::rename(pattern.c_str(), file.c_str()) != 0) {
        error = lastError();
    }
    if (error) {
        ::unlink(pattern.c_str());
        return error;
    }
    syncDirectory(file.parent_path());
    return {};
}

}  // namespace zovovazi
