#pragma once

#include <functional>

namespace zovovazi {

// What a lock, screen-saver, sleep or session-switch notification asks of the receiver.
enum class SessionEvent {
    pause,   // screen locked, screen saver started, display or system going to sleep, session switched away
    resume,  // the opposite of each of those
};

// The system's lock, screen-saver, sleep and session notifications, reduced to pause and resume.
class SessionEventSource {
  public:
    using Handler = std::function<void(SessionEvent)>;

    virtual ~SessionEventSource() = default;

    // Starts the observers. Every later notification reaches the handler as a task of its own on the main
    // queue, until the source is destroyed. Called once.
    virtual void start(Handler handler) = 0;
};

}  // namespace zovovazi
