#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "overlay/LaserOverlayWindowFactory.h"
#include "platform/OverlayWindow.h"

namespace zovovazi::testing {

// An overlay window that only remembers what was asked of it.
class FakeOverlayWindow final : public OverlayWindow {
  public:
    FakeOverlayWindow(const Rect& frame, std::int64_t number) : frame_(frame), number_(number) {}

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        frame_ = frame;
        ++frameChanges;
    }
    void orderFrontRegardless() override {
        visible_ = true;
        shapeWhenShown = shape;
        ++orderFrontCount;
    }
    void orderOut() override {
        visible_ = false;
        ++orderOutCount;
    }
    bool isVisible() const override { return visible_; }
    std::int64_t windowNumber() const override { return number_; }
    void setNeedsDisplay() override { ++redrawRequests; }
    void setNeedsDisplay(const PixelRegion& region) override {
        ++redrawRequests;
        redrawnRegions.push_back(region);
    }
    void setShape(const PixelRegion& region) override { shape = region; }
    void clearShape() override { shape.reset(); }

    int frameChanges = 0;
    int orderFrontCount = 0;
    int orderOutCount = 0;
    // Every request counts; those for a region also keep it, oldest first.
    int redrawRequests = 0;
    std::vector<PixelRegion> redrawnRegions;
    // The shape last set, none while the whole window shows.
    std::optional<PixelRegion> shape;
    // The shape when the window was last shown.
    std::optional<PixelRegion> shapeWhenShown;

  private:
    Rect frame_;
    std::int64_t number_;
    bool visible_ = false;
};

// Makes fake windows and keeps a pointer to each; the controller owns them.
class FakeLaserOverlayWindowFactory final : public LaserOverlayWindowFactory {
  public:
    std::unique_ptr<OverlayWindow> makeOverlayWindow(const Rect& frame,
                                                     const MacLaserOverlayWindowController&) override {
        auto window = std::make_unique<FakeOverlayWindow>(frame, nextWindowNumber);
        made.push_back(window.get());
        return window;
    }
    void warmUpSprites() override { ++spriteWarmUps; }

    std::int64_t nextWindowNumber = 4242;
    std::vector<FakeOverlayWindow*> made;
    int spriteWarmUps = 0;
};

}  // namespace zovovazi::testing
