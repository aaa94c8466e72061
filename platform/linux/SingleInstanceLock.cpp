/*
 * Takes a non-blocking exclusive flock on a file and keeps its descriptor open while the object
 * lives. The lock decides who runs, not the file's existence or content, so a leftover file does
 * not block a start. The constructor settles the outcome once: the winner writes its process id, a
 * loser reads the id for its message, and other failures leave the outcome at unavailable.
 */
#include "platform/linux/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/NumberParsing.h"
#include "platform/linux/JsonFileUserDefaults.h"

namespace zovovazi {

namespace {

constexpr std::string_view kLockFileName = "net.zovovazi.mac.lock";
// A process id is a few digits; anything longer in the file is not one.
constexpr std::size_t kMaxHolderTextBytes = 32;

std::optional<pid_t> readHolder(int fd) {
    char text[kMaxHolderTextBytes];
    const ssize_t length = ::pread(fd, text, sizeof text, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string_view digits(text, static_cast<std::size_t>(length));
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) {
        digits.remove_suffix(1);
    }
    const std::optional<std::int32_t> pid = numbers::parseInt32(digits);
    if (!pid || *pid <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

void writeHolder(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    // Emptying comes first: writing "99\n" over "12345\n" would otherwise leave "99\n45\n".
    if (::ftruncate(fd, 0) == 0) {
        // The id only improves the second instance's message; a failed write changes nothing else.
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

}  // namespace

std::filesystem::path SingleInstanceLock::defaultLocation() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        return std::filesystem::path(runtime) / kLockFileName;
    }
    return JsonFileUserDefaults::defaultLocation().parent_path() / kLockFileName;
}

SingleInstanceLock::SingleInstanceLock(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // O_CLOEXEC matters for the lock itself: a program started later would otherwise inherit the
    // descriptor and could keep the lock after this process ends. O_NOFOLLOW makes the open fail
    // when the file is a symbolic link.
    fd_.reset(::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_.isOpen()) {
        return;
    }
    int result = 0;
    do {
        result = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        outcome_ = Outcome::acquired;
        writeHolder(fd_.get());
        return;
    }
    if (errno == EWOULDBLOCK) {
        outcome_ = Outcome::heldByAnother;
        holder_ = readHolder(fd_.get());
    }
    // Without the lock the descriptor has no further use; errno is read before this close, which
    // may change it.
    fd_.reset();
}

std::string SingleInstanceLock::alreadyRunningMessage() const {
    std::string message = "Zovovazi Receiver is already running: " + file_.string() + " is locked";
    if (holder_) {
        message += " by process " + std::to_string(*holder_);
    }
    return message + ".";
}

}  // namespace zovovazi
