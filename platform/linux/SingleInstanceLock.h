#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace zovovazi {

// Keeps one receiver running per user: an exclusive lock (flock) on a file, held while the process lives
// and released by the kernel when it ends, however it ends. The holder writes its process id into the
// file, so that a second instance can say which one runs.
class SingleInstanceLock {
  public:
    enum class Outcome {
        acquired,
        heldByAnother,
        // The file could not be opened or locked for another reason; nothing is held.
        unavailable,
    };

    // $XDG_RUNTIME_DIR/net.zovovazi.mac.lock when XDG_RUNTIME_DIR is an absolute path, else the file of that
    // name beside the settings file.
    static std::filesystem::path defaultLocation();

    // Tries to take the lock on the file, creating it (and its folder) when missing.
    explicit SingleInstanceLock(std::filesystem::path file);

    Outcome outcome() const { return outcome_; }
    const std::filesystem::path& file() const { return file_; }
    // The process id the holder wrote, when another process holds the lock and its id could be read.
    std::optional<pid_t> holder() const { return holder_; }
    // The line a second instance prints before it exits.
    std::string alreadyRunningMessage() const;

  private:
    std::filesystem::path file_;
    UniqueFd fd_;
    Outcome outcome_ = Outcome::unavailable;
    std::optional<pid_t> holder_;
};

}  // namespace zovovazi
