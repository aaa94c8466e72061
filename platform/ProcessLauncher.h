#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace zovovazi {

struct LaunchResult {
    std::int32_t processIdentifier = 0;
    // Set when the program could not be started.
    std::error_code error;
};

// Starts programs that outlive this process: the argument vector is handed over as it is (no shell reads
// it), the first element being the program's absolute path.
class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    virtual LaunchResult launchDetached(const std::vector<std::string>& arguments) = 0;
};

}  // namespace zovovazi
