#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/PointerLocation.h"

namespace zovovazi {

// The pointer of an X display's default screen, on a connection of its own. The server tells of every
// movement of a pointing device by an XInput 2 raw motion event, which carries no position; after such
// events the position is asked for again, at most once per frame of the screen, so that the answer comes from
// memory and the window system is asked nothing while the pointer stays still. Main thread only.
class X11PointerLocation final : public PointerLocation {
  public:
    // Opens the named display, or $DISPLAY when the name is empty, and asks once where the pointer is.
    // Without a display, or without XInput 2, the position is none.
    X11PointerLocation(MainQueue& mainQueue, const Clock& clock, const std::string& displayName = {});
    ~X11PointerLocation() override;
    X11PointerLocation(const X11PointerLocation&) = delete;
    X11PointerLocation& operator=(const X11PointerLocation&) = delete;

    std::optional<Point> position() const override { return position_; }

  private:
    struct Connection;
    // Reads every event that has come; tells whether a movement was among them.
    bool drainEvents();
    void readEvents();
    void queryPosition();

    MainQueue& mainQueue_;
    const Clock& clock_;
    std::unique_ptr<Connection> connection_;
    TaskHandle readable_;
    TaskHandle pendingQuery_;
    double lastQueryUptime_ = 0;
    std::optional<Point> position_;
};

}  // namespace zovovazi
