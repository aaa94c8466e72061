#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/PosixSpawnLauncher.h"

// Following the real processes that a relaunch starts: the tests of the update and of the move.
namespace zovovazi::testing {

// The whole file; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// Waits in real time for a real process to get somewhere; false when the limit passes first.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// Whether any process has this parent.
bool hasChildProcess(std::int32_t parent);

// The real launcher, remembering what it started so that the test can follow and reap it.
class RecordingLauncher final : public ProcessLauncher {
  public:
    LaunchResult launchDetached(const std::vector<std::string>& arguments) override {
        const LaunchResult result = launcher_.launchDetached(arguments);
        launched.push_back(result.processIdentifier);
        argumentVectors.push_back(arguments);
        return result;
    }
    std::vector<std::int32_t> launched;
    std::vector<std::vector<std::string>> argumentVectors;

  private:
    PosixSpawnLauncher launcher_;
};

}  // namespace zovovazi::testing
