#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/SessionQuery.h"
#include "platform/linux/XScreenSaver.h"

namespace zovovazi {

class LogindClient;

// The session query on Linux: display sleep from the X screen saver and DPMS, the session dictionary from
// logind (screen locked from the session's LockedHint, on console from its Active property; no dictionary
// when logind cannot be asked) and the frontmost application from the given function.
class LinuxSessionQuery final : public SessionQuery {
  public:
    using FrontmostApplication = std::function<std::optional<std::string>()>;

    // Reads display sleep on the named X display ($DISPLAY when empty). The client must outlive the query.
    LinuxSessionQuery(LogindClient& logind, FrontmostApplication frontmostApplication,
                      const std::string& displayName = {});

    SessionSnapshot currentSession() override;

  private:
    LogindClient& logind_;
    XScreenSaver screenSaver_;
    FrontmostApplication frontmostApplication_;
};

}  // namespace zovovazi
