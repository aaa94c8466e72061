#pragma once

#include "platform/MenuTracking.h"

class QMenu;

namespace zovovazi {

// Reports the opening and closing of the application's Qt menus. Each menu and sub-menu must be tracked.
class QtMenuTracking final : public MenuTracking {
  public:
    bool isTrackingMenu() const override;
    void observe(Handler didBeginTracking, Handler didEndTracking) override;

    // Reports this menu's aboutToShow and aboutToHide from now on.
    void track(QMenu* menu);

  private:
    Handler didBegin_;
    Handler didEnd_;
};

}  // namespace zovovazi
