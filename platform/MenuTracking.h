#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace zovovazi {

// Identity of one open menu or sub-menu.
using MenuIdentity = std::uintptr_t;

// Tells when the application's menus open and close. Begin and end arrive once per menu and sub-menu; an
// end without an identity means "every menu closed".
class MenuTracking {
  public:
    using Handler = std::function<void(std::optional<MenuIdentity>)>;

    virtual ~MenuTracking() = default;
    // Whether the event loop is tracking a menu right now (one of the application's menus is open).
    virtual bool isTrackingMenu() const = 0;
    // Installs the handlers; called once. Both run on the main thread.
    virtual void observe(Handler didBeginTracking, Handler didEndTracking) = 0;
};

}  // namespace zovovazi
