#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zovovazi {

// A client of the login manager (logind) over the system D-Bus: the caller's session, its lock and activity
// state, the signals that announce locking and sleep, and inhibitor locks. Main thread only, once the Qt
// application exists: signals and asynchronous replies arrive through its event loop.
class LogindClient {
  public:
    // The session's state as logind reports it; a value is missing when logind did not give it as a Boolean.
    struct SessionState {
        std::optional<bool> lockedHint;
        std::optional<bool> active;
    };

    // Called on the main thread for signals of the manager and of the caller's session.
    struct SignalHandlers {
        std::function<void()> lock;
        std::function<void()> unlock;
        std::function<void(bool start)> prepareForSleep;
        std::function<void(bool active)> activeChanged;
        std::function<void(bool locked)> lockedHintChanged;
    };

    // Keeps signal handlers connected; destroying it disconnects them.
    class Subscription {
      public:
        virtual ~Subscription() = default;
    };

    // Connects to the system bus, or to the bus at busAddress when that is not empty, and finds the caller's
    // session: the one XDG_SESSION_ID names, else logind's "auto" session (the caller's own, else the user's
    // graphical one). Once connected, blocks for two short calls at most. Without a bus, logind or a session,
    // every query answers nothing and no session signal arrives.
    explicit LogindClient(const std::string& busAddress = {});
    ~LogindClient();
    LogindClient(const LogindClient&) = delete;
    LogindClient& operator=(const LogindClient&) = delete;

    // Reads LockedHint and Active of the session, blocking for at most a quarter of a second; none when the
    // session cannot be read.
    std::optional<SessionState> sessionState();

    // Connects the handlers to PrepareForSleep of the manager and to Lock, Unlock and the LockedHint and
    // Active changes of the session. Every signal sent after it returns reaches them; it waits for one short
    // round trip to the bus for that.
    std::unique_ptr<Subscription> subscribe(SignalHandlers handlers);

    // Asks for an inhibitor lock without waiting. When logind grants it, onTaken receives the lock's file
    // descriptor (close-on-exec) and owns it: closing it releases the lock. A refusal calls nothing.
    void inhibit(const std::string& what, const std::string& who, const std::string& why,
                 const std::string& mode, std::function<void(int fd)> onTaken);

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace zovovazi
