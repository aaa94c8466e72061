#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qa/TestStageWindow.h"

namespace zovovazi::testing {

// A test presentation's window that only remembers what was asked of it. Whether it becomes the key window
// of an active application when brought to the front is up to the test.
class FakeTestStageWindow final : public TestStageWindow {
  public:
    void showRaiseAndActivate() override {
        visible = true;
        ++showCount;
        if (activatesWhenShown) {
            keyWindow = true;
            applicationActive = true;
        }
    }
    void hide() override {
        visible = false;
        keyWindow = false;
    }
    void close() override {
        visible = false;
        keyWindow = false;
        ++closeCount;
    }
    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return keyWindow; }
    bool isApplicationActive() const override { return applicationActive; }
    void fillMainScreen() override { ++fillCount; }
    void setTitle(const std::string& text) override { title = text; }
    void redraw() override { ++redrawCount; }
    // A stage of one colour; nothing when drawing is made to fail.
    bool drawStage(BgrxImage& image, double scaleX, double scaleY) override {
        stageDraws.push_back({image.width, image.height, scaleX, scaleY});
        if (!drawingSucceeds) {
            return false;
        }
        for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
            image.pixels[at] = stageColor.b;
            image.pixels[at + 1] = stageColor.g;
            image.pixels[at + 2] = stageColor.r;
        }
        return true;
    }

    struct StageDraw {
        int width;
        int height;
        double scaleX;
        double scaleY;
    };
    struct Color {
        std::uint8_t r, g, b;
    };

    bool visible = false;
    bool keyWindow = false;
    bool applicationActive = false;
    bool activatesWhenShown = true;
    bool drawingSucceeds = true;
    Color stageColor{0xF5, 0xF7, 0xFC};
    std::string title;
    int showCount = 0;
    int closeCount = 0;
    int fillCount = 0;
    int redrawCount = 0;
    std::vector<StageDraw> stageDraws;
};

// Makes fake windows and keeps a pointer to each; the presentations own them.
class FakeTestStageWindowFactory final : public TestStageWindowFactory {
  public:
    std::unique_ptr<TestStageWindow> makeTestStageWindow(std::weak_ptr<MacTestPresentationWindow>) override {
        auto window = std::make_unique<FakeTestStageWindow>();
        made.push_back(window.get());
        return window;
    }

    FakeTestStageWindow* last() const { return made.empty() ? nullptr : made.back(); }

    std::vector<FakeTestStageWindow*> made;
};

}  // namespace zovovazi::testing
