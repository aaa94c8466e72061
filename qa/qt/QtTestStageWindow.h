#pragma once

#include <QWidget>

#include <memory>

#include "qa/TestStageWindow.h"

namespace zovovazi {

class MacTestStageCanvasView;

// The test presentation's window in Qt: a top-level widget with title, close and maximise buttons and the
// stage canvas as its content. The close button only hides it.
class QtTestStageWindow final : public TestStageWindow {
  public:
    explicit QtTestStageWindow(std::weak_ptr<MacTestPresentationWindow> presentation);
    ~QtTestStageWindow() override;

    void showRaiseAndActivate() override;
    void hide() override;
    void close() override;
    bool isVisible() const override;
    bool isKeyWindow() const override;
    bool isApplicationActive() const override;
    void fillMainScreen() override;
    void setTitle(const std::string& title) override;
    void redraw() override;
    bool drawStage(BgrxImage& image, double scaleX, double scaleY) override;

    QWidget& widget() { return *window_; }
    MacTestStageCanvasView& canvas() { return *canvas_; }

  private:
    std::weak_ptr<MacTestPresentationWindow> presentation_;
    std::unique_ptr<QWidget> window_;
    MacTestStageCanvasView* canvas_;
};

class QtTestStageWindowFactory final : public TestStageWindowFactory {
  public:
    std::unique_ptr<TestStageWindow> makeTestStageWindow(
        std::weak_ptr<MacTestPresentationWindow> presentation) override;
};

}  // namespace zovovazi
