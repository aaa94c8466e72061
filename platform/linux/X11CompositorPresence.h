#pragma once

#include <memory>
#include <string>

#include "platform/CompositorPresence.h"
#include "platform/MainQueue.h"

namespace zovovazi {

// The compositing manager of an X display's default screen, on a connection of its own: the display is
// composited while the selection _NET_WM_CM_S<screen> has an owner. Changes of the owner arrive as XFixes
// events, so that the answer comes from memory. Main thread only.
class X11CompositorPresence final : public CompositorPresence {
  public:
    // Opens the named display, or $DISPLAY when the name is empty, and asks once for the owner. Without a
    // display nothing is composited and nothing changes.
    explicit X11CompositorPresence(MainQueue& mainQueue, const std::string& displayName = {});
    ~X11CompositorPresence() override;
    X11CompositorPresence(const X11CompositorPresence&) = delete;
    X11CompositorPresence& operator=(const X11CompositorPresence&) = delete;

    bool isCompositing() const override { return compositing_; }
    ChangeSignal& changed() override { return changed_; }

  private:
    struct Connection;
    void readEvents();

    std::unique_ptr<Connection> connection_;
    TaskHandle readable_;
    bool compositing_ = false;
    ChangeSignal changed_;
};

}  // namespace zovovazi
