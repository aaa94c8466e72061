/*
 * Turns a requested directory into folder names below a base, opens them level by level, and
 * clears or writes recording files in the last one. resolveRecordingSubfolders() works on the text
 * alone and touches no disk; prepare() takes one name for each level, as that function returns
 * them. From then on all work goes through the open descriptor, so renaming the folder does not
 * change where files land.
 */
#include "qa/RecordingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace zovovazi {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// O_NOFOLLOW refuses a symbolic link only as the last component of a path, which is why prepare()
// opens the subfolders one at a time. O_CLOEXEC keeps the descriptor from programs this process
// starts.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kFramePrefix = "frame_";
constexpr std::string_view kFrameSuffix = ".jpg";
constexpr std::size_t kMinimumFrameDigits = 4;

// The components between the slashes, without the empty ones and ".".
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        // Without a slash, find() gives npos and substr() takes the rest. "/a//./b/" yields "a"
        // and "b", as views into the caller's text.
        const std::string_view component = path.substr(0, slash);
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return components;
}

// An existing name counts as success even if it is a file or a link; opening it with
// kFolderOpenFlags is what rejects those.
bool makeFolderAt(int parentFd, const char* name) {
    return ::mkdirat(parentFd, name, kFolderMode) == 0 || errno == EEXIST;
}

}  // namespace

std::optional<std::vector<std::string>> resolveRecordingSubfolders(std::string_view base,
                                                                   std::string_view directory) {
    // The system calls take C strings, so a NUL would cut a name short after it had been checked.
    if (directory.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> components = pathComponents(directory);
    if (std::ranges::find(components, "..") != components.end()) {
        return std::nullopt;
    }
    // Whole components are compared, not characters: with the base /tmp/qa, /tmp/qa/run/1 leaves
    // "run" and "1", while /tmp/qa2/run is refused. The base itself leaves an empty list.
    if (directory.starts_with('/')) {
        const std::vector<std::string_view> baseComponents = pathComponents(base);
        if (components.size() < baseComponents.size() ||
            !std::equal(baseComponents.begin(), baseComponents.end(), components.begin())) {
            return std::nullopt;
        }
        components.erase(components.begin(),
                         components.begin() + static_cast<std::ptrdiff_t>(baseComponents.size()));
    }
    return std::vector<std::string>(components.begin(), components.end());
}

std::string joinRecordingFolderPath(std::string_view base, const std::vector<std::string>& subfolders) {
    std::string path(base);
    for (const std::string& subfolder : subfolders) {
        path += '/';
        path += subfolder;
    }
    return path;
}

std::string recordingFrameFileName(std::int64_t index) {
    char name[40];
    std::snprintf(name, sizeof name, "frame_%04lld.jpg", static_cast<long long>(index));
    return name;
}

bool isRecordingFileName(std::string_view name) {
    if (name == kRecordingTimestampsFileName) {
        return true;
    }
    if (!name.starts_with(kFramePrefix) || !name.ends_with(kFrameSuffix)) {
        return false;
    }
    // The prefix and suffix cannot overlap, since one ends in "_" and the other starts with ".",
    // so the length does not wrap below zero. "frame_.jpg" leaves no digits and fails the next
    // check.
    const std::string_view digits =
        name.substr(kFramePrefix.size(), name.size() - kFramePrefix.size() - kFrameSuffix.size());
    return digits.size() >= kMinimumFrameDigits &&
           std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

std::shared_ptr<const RecordingFolder> RecordingFolder::prepare(const std::string& base,
                                                                const std::vector<std::string>& subfolders) {
    if (!makeFolderAt(AT_FDCWD, base.c_str())) {
        return nullptr;
    }
    const int baseFd = ::open(base.c_str(), kFolderOpenFlags);
    if (baseFd < 0) {
        return nullptr;
    }
    // The object owns the descriptor from here on, so each early return below closes it.
    std::shared_ptr<RecordingFolder> folder(new RecordingFolder(baseFd));
    struct stat status {};
    // The check asks the open descriptor, not the path, so it describes the very folder used
    // afterwards.
    if (::fstat(baseFd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        return nullptr;
    }
    for (const std::string& subfolder : subfolders) {
        if (!makeFolderAt(folder->fd_, subfolder.c_str())) {
            return nullptr;
        }
        const int fd = ::openat(folder->fd_, subfolder.c_str(), kFolderOpenFlags);
        if (fd < 0) {
            return nullptr;
        }
        // The new folder is already open when this closes its parent; the other order would leave
        // openat() nothing to start from.
        folder.reset(new RecordingFolder(fd));
    }
    folder->removeRecordingFiles();
    return folder;
}

RecordingFolder::~RecordingFolder() {
    ::close(fd_);
}

void RecordingFolder::removeRecordingFiles() const {
    // The listing needs a descriptor of its own, because closedir() closes the one it was given
    // and fd_ must stay open. If fdopendir() fails, it has not taken the descriptor over, so it is
    // closed by hand.
    const int listFd = ::openat(fd_, ".", kFolderOpenFlags);
    if (listFd < 0) {
        return;
    }
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return;
    }
    // Collected first, so that the removals do not disturb the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (isRecordingFileName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    // Without AT_REMOVEDIR a folder of such a name stays, and a symbolic link is removed itself.
    for (const std::string& name : names) {
        ::unlinkat(fd_, name.c_str(), 0);
    }
}

bool RecordingFolder::writeFile(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const int fd =
        ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    while (!bytes.empty()) {
        // One call may take only part of the bytes: 4096 of 10000 leaves 5904 for the next round.
        // An interrupted call is repeated with the same bytes; a count of zero is a failure, so
        // the loop cannot spin.
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            written = false;
            break;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    // Some file systems report a failed write only on closing, so an error here also discards the
    // file.
    if (::close(fd) != 0) {
        written = false;
    }
    if (!written) {
        ::unlinkat(fd_, name.c_str(), 0);
    }
    return written;
}

}  // namespace zovovazi
