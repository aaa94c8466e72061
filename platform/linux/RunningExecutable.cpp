/*
 * Resolves the /proc/self/exe link with the non-throwing overload, turning a failure into an empty
 * path.
 */
#include "platform/linux/RunningExecutable.h"

#include <system_error>

namespace zovovazi {

std::filesystem::path runningExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace zovovazi
