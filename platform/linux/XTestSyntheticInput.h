#pragma once

#include <memory>
#include <string>

#include "platform/SyntheticInput.h"
#include "platform/linux/WheelClickAccumulator.h"

namespace zovovazi {

// Synthetic input through the XTest extension of an X display. The display is opened on first use, once;
// without a display, or on one without XTest, the process is not trusted and every post fails.
// Keys are looked up in the display's current keyboard mapping; the Command modifier is the Control key.
// A pixel scroll becomes clicks of wheel buttons 4 (up) and 5 (down), one click per 120 pixels. The input
// goes through the XTest devices of the core pointer and keyboard, whatever client pointer another client
// chose.
class XTestSyntheticInput final : public SyntheticInput {
  public:
    // The display of the given name, or the one named by DISPLAY when the name is empty.
    explicit XTestSyntheticInput(std::string displayName = {});
    ~XTestSyntheticInput() override;

    XTestSyntheticInput(const XTestSyntheticInput&) = delete;
    XTestSyntheticInput& operator=(const XTestSyntheticInput&) = delete;

    bool isAccessibilityTrusted() override;
    bool postKeyPress(VirtualKeyCode keyCode, EventFlags flags) override;
    bool postPixelScroll(std::int32_t wheelPixels) override;
    bool warpPointer(double x, double y) override;

  private:
    struct Connection;

    // The display with XTest, opened on first use; null when there is none. XTest does not come or go
    // while the connection lives.
    Connection* open();
    // The open display with its events taken in; null when there is none.
    Connection* connection();

    std::string displayName_;
    bool openAttempted_ = false;
    std::unique_ptr<Connection> connection_;
    WheelClickAccumulator wheel_;
};

}  // namespace zovovazi
