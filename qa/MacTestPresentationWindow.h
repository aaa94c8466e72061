#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/ScreenList.h"
#include "platform/SyntheticInput.h"
#include "qa/TestStageWindow.h"

namespace zovovazi {

// What the test presentation needs of the system.
struct TestPresentationEnvironment {
    TestStageWindowFactory& windowFactory;
    // Moves the pointer onto the presentation when it comes to the front.
    SyntheticInput& syntheticInput;
    ScreenList& screens;
};

// A built-in presentation application for QA: a window over the main screen that shows a ten-slide deck or
// an eight-page scrolling document, steps and scrolls with the keys and wheel deltas the receiver makes,
// remembers the last input it handled, renders its stage to JPEG and offers speaker notes. Main thread only.
class MacTestPresentationWindow : public std::enable_shared_from_this<MacTestPresentationWindow> {
  public:
    static constexpr int totalSlidesCount = 10;
    static constexpr int totalPdfPagesCount = 8;
    // Every image of the stage lays it out at this size, whatever the window's size on screen.
    static constexpr double kStageWidth = 960;
    static constexpr double kStageHeight = 600;
    // The document: pages this far apart in scroll offset, and the largest offset.
    static constexpr double kPdfPageSpacing = 740;
    static constexpr double kMaxPdfScrollOffset = 5320;

    // A new presentation with its window, hidden; it becomes the active instance.
    static std::shared_ptr<MacTestPresentationWindow> create(TestPresentationEnvironment environment);
    // The newest presentation while it exists and has not been closed.
    static std::shared_ptr<MacTestPresentationWindow> activeInstance();

    ~MacTestPresentationWindow();
    MacTestPresentationWindow(const MacTestPresentationWindow&) = delete;
    MacTestPresentationWindow& operator=(const MacTestPresentationWindow&) = delete;

    bool isPdfMode() const { return isPdfMode_; }
    int slideNumber() const { return slideNumber_; }
    int pdfPageNumber() const { return pdfPageNumber_; }
    double pdfScrollOffsetDip() const { return pdfScrollOffsetDip_; }
    std::int64_t wheelScrollTotal() const { return wheelScrollTotal_; }
    int zoomPercent() const { return zoomPercent_; }
    bool isBlackout() const { return isBlackout_; }
    const std::string& lastInput() const { return lastInput_; }
    const std::string& lastKeyName() const { return lastKeyName_; }
    const std::string& qaBanner() const { return qaBanner_; }
    // The notes of the slide shown; none in PDF mode.
    std::string currentSpeakerNotes() const;

    bool isVisible() const;
    bool isKeyWindow() const;
    bool isApplicationActive() const;

    // Called after each change made by a handled key, a wheel delta, a mode switch or a jump.
    std::function<void()> onStateChanged;

    // Fills the main screen with the window in front, with the keys, and moves the pointer onto it.
    void showAndBringToFront();
    // Hides and closes the window; it is no longer the active instance.
    void closeDeckWindow();
    // Switches the mode, resets the position, blackout, zoom and wheel total, and shows the window.
    void setDeckMode(bool pdfMode);
    // Jumps to the slide, held to 1 to 10; in PDF mode it changes the slide without showing it.
    void setSlideDirect(std::int64_t slide);
    // The banner over the stage, trimmed; empty hides it. Redraws only when it changes.
    void setQaBanner(std::string_view banner);
    // One key press with its modifiers; false when the key means nothing here.
    bool handleVirtualKey(VirtualKeyCode keyCode, EventFlags flags);
    // One wheel delta in pixels; positive deltas move towards the top of the document.
    void handlePixelWheel(double scrollingDeltaY);
    // The stage laid out at 960 x 600 as a JPEG of the width (the height keeping the proportions, at least 2
    // pixels) and quality; none when no image can be made.
    std::optional<Bytes> captureStageJPEG(int targetWidth, double quality);
    // The mean luma of a patch of the slide body, to one decimal; 12 or 246 when no image can be made.
    double computeSlideBodyAverageLuma();
    void updateWindowTitle();

  private:
    explicit MacTestPresentationWindow(TestPresentationEnvironment environment);

    void scrollDocument(double delta);
    // The stage drawn into the reused image of the size, or none.
    const BgrxImage* drawStage(int width, int height, double scaleX, double scaleY);
    // Redraws and tells onStateChanged.
    void reportChange();

    TestPresentationEnvironment environment_;
    bool isPdfMode_ = false;
    int slideNumber_ = 1;
    int pdfPageNumber_ = 1;
    double pdfScrollOffsetDip_ = 0;
    std::int64_t wheelScrollTotal_ = 0;
    int zoomPercent_ = 100;
    bool isBlackout_ = false;
    std::string lastInput_ = "Ready";
    std::string lastKeyName_ = "None";
    std::string qaBanner_;
    std::unique_ptr<TestStageWindow> window_;
    // Kept between images, so that a capture on every key allocates nothing once it has run.
    BgrxImage stageImage_;
};

}  // namespace zovovazi
