#pragma once

#include <optional>

#include "platform/PointerLocator.h"
#include "platform/linux/X11EventConnection.h"

namespace zovovazi {

// The position of the core pointer of an X display. It is asked of the server only when it is not known:
// at first, and after the pointer moved, which XInput 2.2 raw motion tells (the first motion after a reading
// is enough, so that a moving pointer does not wake the receiver for each of its motions). Without XInput
// 2.2 every reading asks the server. A pointer moved by a client's warp request makes no raw motion: its
// new position is known after the next motion of a device.
class X11PointerLocator final : public PointerLocator {
  public:
    // The connection must outlive the locator.
    explicit X11PointerLocator(X11EventConnection& connection);
    ~X11PointerLocator() override;
    X11PointerLocator(const X11PointerLocator&) = delete;
    X11PointerLocator& operator=(const X11PointerLocator&) = delete;

    std::optional<Point> pointerPosition() override;

  private:
    void handle(const ::_XEvent& event);

    X11EventConnection& connection_;
    X11EventConnection::Subscription subscription_;
    std::optional<Point> known_;
};

}  // namespace zovovazi
