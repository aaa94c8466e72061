#pragma once

#include <functional>
#include <optional>

#include "platform/Workspace.h"

namespace zovovazi {

// Tells when the user brings another application to the front or switches to another desktop (workspace).
// Handlers run on the main thread, each notification once per handler, for as long as this object lives;
// they cannot be removed. Main thread only.
class WorkspaceNotifications {
  public:
    // The application that became the front one; none when the system does not say which.
    using ApplicationActivated = std::function<void(const std::optional<RunningApplication>&)>;
    using ActiveSpaceChanged = std::function<void()>;

    virtual ~WorkspaceNotifications() = default;

    virtual void observeApplicationActivation(ApplicationActivated handler) = 0;
    virtual void observeActiveSpaceChange(ActiveSpaceChanged handler) = 0;
};

}  // namespace zovovazi
