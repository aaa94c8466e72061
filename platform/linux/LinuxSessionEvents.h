#pragma once

#include <memory>
#include <string>

#include "platform/MainQueue.h"
#include "platform/SessionEventSource.h"
#include "platform/linux/LogindClient.h"
#include "platform/linux/XScreenSaver.h"

namespace zovovazi {

// The session events on Linux. Pausing: logind's Lock signal for the session, its LockedHint turning true,
// PrepareForSleep(true), the session's Active turning false (another session took the seat) and the X screen
// saver starting. Resuming: Unlock, LockedHint false, PrepareForSleep(false), Active true and the screen
// saver stopping.
class LinuxSessionEvents final : public SessionEventSource {
  public:
    // Watches the screen saver of the named X display ($DISPLAY when empty). The client and the queue must
    // outlive the source.
    LinuxSessionEvents(LogindClient& logind, MainQueue& mainQueue, const std::string& displayName = {});
    ~LinuxSessionEvents() override;

    void start(Handler handler) override;

  private:
    void deliver(SessionEvent event);

    LogindClient& logind_;
    MainQueue& mainQueue_;
    std::shared_ptr<Handler> handler_;  // Posted deliveries hold it weakly.
    std::unique_ptr<LogindClient::Subscription> subscription_;
    XScreenSaver screenSaver_;
};

}  // namespace zovovazi
