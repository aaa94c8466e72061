#pragma once

#include <memory>
#include <string>

#include "platform/JpegEncoding.h"

namespace zovovazi {

class MacTestPresentationWindow;

// The on-screen window of the test presentation: a titled window over the main screen whose content draws
// the presentation's stage. Main thread only.
class TestStageWindow {
  public:
    virtual ~TestStageWindow() = default;

    // Shows the window in front of the others, makes it the key window and gives its stage the keys.
    virtual void showRaiseAndActivate() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const = 0;
    // Whether one of this application's windows has the keyboard focus.
    virtual bool isApplicationActive() const = 0;
    // Moves and sizes the window over the usable area of the main screen, unless it is already there or
    // there is no screen.
    virtual void fillMainScreen() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Draws the stage again soon.
    virtual void redraw() = 0;
    // Draws the stage laid out at the design size, 960 x 600 points, scaled by the factors into the image,
    // whose pixels it replaces; false when it cannot.
    virtual bool drawStage(BgrxImage& image, double scaleX, double scaleY) = 0;
};

// Makes the window of a test presentation.
class TestStageWindowFactory {
  public:
    virtual ~TestStageWindowFactory() = default;

    // A hidden window whose stage shows the presentation's fields and hands it its keys and wheel deltas,
    // while the presentation exists.
    virtual std::unique_ptr<TestStageWindow> makeTestStageWindow(
        std::weak_ptr<MacTestPresentationWindow> presentation) = 0;
};

}  // namespace zovovazi
