#pragma once

#include "platform/ProcessLauncher.h"

namespace zovovazi {

// Starts programs with posix_spawn in a session of their own, standard input, output and error on
// /dev/null, every other descriptor closed, the default signal dispositions and no blocked signals. The
// child is not waited for.
class PosixSpawnLauncher final : public ProcessLauncher {
  public:
    LaunchResult launchDetached(const std::vector<std::string>& arguments) override;
};

}  // namespace zovovazi
