#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace zovovazi::testing {

// A virtual X server of the test's own, on the first free display number, so that what the test posts and
// observes cannot mix with any other client. It ends when destroyed, and on its own once its last client
// has gone, so a test that dies leaves no server behind. Close every connection to it before destroying it.
class XvfbServer {
  public:
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 800;

    // Starts the server with one screen of kScreenWidth x kScreenHeight and the extra arguments (such as
    // "-tst", which disables the XTest extension), and waits until it accepts connections.
    explicit XvfbServer(const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return !displayName_.empty(); }
    // ":N", or empty when the server did not start.
    const std::string& displayName() const { return displayName_; }

  private:
    void stop();

    pid_t pid_ = -1;
    std::string displayName_;
};

}  // namespace zovovazi::testing
