#pragma once

#include <map>

#include "platform/Workspace.h"

namespace zovovazi::testing {

// A desktop whose answers the test sets: the front application, the running ones, one front window per
// process and the screens.
class FakeWorkspace final : public Workspace {
  public:
    std::optional<RunningApplication> frontmost;
    std::vector<RunningApplication> running;
    std::map<std::int32_t, ApplicationWindow> windows;
    std::vector<Rect> screens;
    // How often frontWindow() was asked, to tell whether a caller probed the windows.
    int frontWindowReads = 0;

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override;
    std::optional<ApplicationWindow> frontWindow(std::int32_t processIdentifier) override;
    std::vector<Rect> screenFrames() override;
};

}  // namespace zovovazi::testing
