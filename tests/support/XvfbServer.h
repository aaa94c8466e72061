#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zovovazi::testing {

// A virtual X server of the test's own, on a display number the server picks itself, so that what the test
// posts and observes cannot mix with any other client. It is stopped when destroyed, and killed by the
// kernel if the test process dies first.
class XvfbServer {
  public:
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 800;

    // Starts the server with one screen of kScreenWidth x kScreenHeight and the extra arguments (such as
    // "-tst", which disables the XTest extension), and waits until it accepts connections.
    explicit XvfbServer(const std::vector<std::string>& extraArguments = {});

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return !displayName_.empty(); }
    // ":N", or empty when the server did not start.
    const std::string& displayName() const { return displayName_; }

  private:
    ChildProcess process_;
    std::string displayName_;
};

}  // namespace zovovazi::testing
