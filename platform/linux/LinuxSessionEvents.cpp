/*
 * Turns logind signals and screen saver changes into pause and resume events. Each source calls
 * deliver, which posts to the main queue, where the handler is then run. Events are not merged, so
 * two sources can cause two pauses in a row.
 */
#include "platform/linux/LinuxSessionEvents.h"

#include <utility>

namespace zovovazi {

namespace {

SessionEvent pauseWhen(bool condition) {
    return condition ? SessionEvent::pause : SessionEvent::resume;
}

}  // namespace

LinuxSessionEvents::LinuxSessionEvents(LogindClient& logind, MainQueue& mainQueue,
                                       const std::string& displayName)
    : logind_(logind), mainQueue_(mainQueue), screenSaver_(displayName) {}

LinuxSessionEvents::~LinuxSessionEvents() = default;

void LinuxSessionEvents::start(Handler handler) {
    // Set before the sources are hooked up, since deliver takes its weak pointer from here.
    handler_ = std::make_shared<Handler>(std::move(handler));
    LogindClient::SignalHandlers signals;
    signals.lock = [this] { deliver(SessionEvent::pause); };
    signals.unlock = [this] { deliver(SessionEvent::resume); };
    signals.prepareForSleep = [this](bool start) { deliver(pauseWhen(start)); };
    signals.activeChanged = [this](bool active) { deliver(pauseWhen(!active)); };
    signals.lockedHintChanged = [this](bool locked) { deliver(pauseWhen(locked)); };
    subscription_ = logind_.subscribe(std::move(signals));
    screenSaver_.watch(mainQueue_, [this](bool active) { deliver(pauseWhen(active)); });
}

// An event still queued when the source is destroyed, or when start has replaced the handler,
// finds the weak pointer expired and is dropped.
void LinuxSessionEvents::deliver(SessionEvent event) {
    mainQueue_.post([weakHandler = std::weak_ptr<Handler>(handler_), event] {
        if (const auto handler = weakHandler.lock()) {
            (*handler)(event);
        }
    });
}

}  // namespace zovovazi
