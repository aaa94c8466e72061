/*
 * Keeps the state of a test deck and a scrolling test document, and changes it on keys, wheel
 * deltas and direct calls. A handled key or wheel delta updates the fields and the text of the
 * last input, then ends in reportChange(), which asks for a redraw before it calls onStateChanged.
 * The window exists only once create() has attached it, so the methods that reach it need an
 * object made there. JPEG capture and the luma probe draw into one shared image, so each drawing
 * replaces the one before.
 */
#include "qa/MacTestPresentationWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/Unicode.h"

namespace zovovazi {

namespace {

constexpr int kDefaultZoomPercent = 100;
// The limits do not lie on the steps from 100: zooming in goes 115, 130 and so on to 190 and is
// then held at 200, and the next step out gives 185, not 190.
constexpr int kZoomStepPercent = 15;
constexpr int kMinZoomPercent = 50;
constexpr int kMaxZoomPercent = 200;
// The page shown is the one whose sheet reaches this far above the viewport's middle.
constexpr double kPdfPageLookahead = 240;

// The luma probe: the top-left 240 x 160 points of the stage, averaged over a patch of the slide body.
constexpr int kLumaImageWidth = 240;
constexpr int kLumaImageHeight = 160;
// The patch ends at x 220 and y 144, inside the 240 x 160 image. Moved past the image's edge, it
// would make computeSlideBodyAverageLuma() return its fallback instead of a measurement.
constexpr int kLumaPatchLeft = 180;
constexpr int kLumaPatchTop = 120;
constexpr int kLumaPatchWidth = 40;
constexpr int kLumaPatchHeight = 24;
constexpr double kBlackoutLumaFallback = 12;
constexpr double kStageLumaFallback = 246;

enum class KeyAction { nextSlide, previousSlide, toggleBlackout, pageUp, pageDown };

// When Shift matters for a row: only on the Space bar.
enum class ShiftRule { ignored, up, down };

// A row applies when key, mode and Shift rule all match. Space is the only key with two rows in
// one mode, and their Shift rules exclude each other, so at most one row fits a press and the
// order of the table does not matter.
struct KeyRow {
    VirtualKeyCode keyCode;
    bool pdfMode;
    ShiftRule shift;
    KeyAction action;
    std::string_view keyName;
};

// The keys of each mode besides the zoom keys. In the document the Up and Down arrows go by the names of
// the Left and Right ones.
constexpr std::array<KeyRow, 13> kKeyTable{{
    {kKeyCodeRightArrow, false, ShiftRule::ignored, KeyAction::nextSlide, "Right"},
    {kKeyCodePageDown, false, ShiftRule::ignored, KeyAction::nextSlide, "PageDown"},
    {kKeyCodeSpace, false, ShiftRule::up, KeyAction::nextSlide, "Space"},
    {kKeyCodeLeftArrow, false, ShiftRule::ignored, KeyAction::previousSlide, "Left"},
    {kKeyCodePageUp, false, ShiftRule::ignored, KeyAction::previousSlide, "PageUp"},
    {kKeyCodeSpace, false, ShiftRule::down, KeyAction::previousSlide, "Shift+Space"},
    {kKeyCodeB, false, ShiftRule::ignored, KeyAction::toggleBlackout, "B"},
    {kKeyCodePageUp, true, ShiftRule::ignored, KeyAction::pageUp, "PageUp"},
    {kKeyCodeLeftArrow, true, ShiftRule::ignored, KeyAction::pageUp, "Left"},
    {kKeyCodeUpArrow, true, ShiftRule::ignored, KeyAction::pageUp, "Left"},
    {kKeyCodePageDown, true, ShiftRule::ignored, KeyAction::pageDown, "PageDown"},
    {kKeyCodeRightArrow, true, ShiftRule::ignored, KeyAction::pageDown, "Right"},
    {kKeyCodeDownArrow, true, ShiftRule::ignored, KeyAction::pageDown, "Right"},
}};

bool matchesShift(ShiftRule rule, EventFlags flags) {
    const bool shift = (flags & kEventFlagShift) != 0;
    // For the rules up and down, the row fits when "wants Shift" equals "Shift is held". With
    // Shift held, down compares true with true and fits, while up compares false with true and
    // does not.
    return rule == ShiftRule::ignored || (rule == ShiftRule::down) == shift;
}

// A weak pointer, so the slot does not keep a presentation alive; its owners alone decide how long
// it lives.
std::weak_ptr<MacTestPresentationWindow>& activeInstanceSlot() {
    static std::weak_ptr<MacTestPresentationWindow> instance;
    return instance;
}

}  // namespace

std::shared_ptr<MacTestPresentationWindow> MacTestPresentationWindow::create(
    TestPresentationEnvironment environment) {
    // The constructor is private, so std::make_shared could not call it. The shared pointer must
    // exist before the window is made, because the factory takes a weak pointer to the
    // presentation.
    std::shared_ptr<MacTestPresentationWindow> presentation(new MacTestPresentationWindow(environment));
    presentation->window_ = environment.windowFactory.makeTestStageWindow(presentation);
    activeInstanceSlot() = presentation;
    presentation->updateWindowTitle();
    return presentation;
}

std::shared_ptr<MacTestPresentationWindow> MacTestPresentationWindow::activeInstance() {
    return activeInstanceSlot().lock();
}

MacTestPresentationWindow::MacTestPresentationWindow(TestPresentationEnvironment environment)
    : environment_(environment) {}

MacTestPresentationWindow::~MacTestPresentationWindow() = default;

std::string MacTestPresentationWindow::currentSpeakerNotes() const {
    if (isPdfMode_) {
        return {};
    }
    const int n = slideNumber_;
    // The quarter cycles through 1 to 4 and the percentage rises by 3 a slide. Slide 6 gives (6 -
    // 1) % 4 + 1 = Q2 and 3 * 6 + 18 = 36%.
    return "Slide " + std::to_string(n) + " Cue: Emphasize Q" + std::to_string((n - 1) % 4 + 1) +
           " recurring ARR growth (+" + std::to_string(3 * n + 18) + "%) and stage demo transition.";
}

bool MacTestPresentationWindow::isVisible() const {
    return window_->isVisible();
}

bool MacTestPresentationWindow::isKeyWindow() const {
    return window_->isKeyWindow();
}

bool MacTestPresentationWindow::isApplicationActive() const {
    return window_->isApplicationActive();
}

void MacTestPresentationWindow::showAndBringToFront() {
    window_->fillMainScreen();
    window_->showRaiseAndActivate();
    // Without a screen there is no centre, and the pointer stays where it is.
    if (const std::optional<Point> centre = primaryScreenCentre(environment_.screens)) {
        environment_.syntheticInput.warpPointer(centre->x, centre->y);
    }
}

void MacTestPresentationWindow::closeDeckWindow() {
    window_->hide();
    window_->close();
    // Only the presentation in the slot may empty it. Closing an older one after a newer was
    // created must leave the newer one active.
    if (activeInstanceSlot().lock().get() == this) {
        activeInstanceSlot().reset();
    }
}

// Only the position of the mode being entered is reset. The slide number therefore survives a
// switch to the document, but goes back to 1 on the return to slides. The callback comes last,
// after the window has been brought to the front, which is why reportChange() is not used here.
void MacTestPresentationWindow::setDeckMode(bool pdfMode) {
    isPdfMode_ = pdfMode;
    isBlackout_ = false;
    zoomPercent_ = kDefaultZoomPercent;
    wheelScrollTotal_ = 0;
    if (pdfMode) {
        pdfPageNumber_ = 1;
        pdfScrollOffsetDip_ = 0;
        lastInput_ = "Switched to PDF Document Mode (Page 1/" + std::to_string(totalPdfPagesCount) + ")";
    } else {
        slideNumber_ = 1;
        lastInput_ = "Switched to Slide Presentation Mode (Slide 1/" + std::to_string(totalSlidesCount) + ")";
    }
    updateWindowTitle();
    window_->redraw();
    showAndBringToFront();
    if (onStateChanged) {
        onStateChanged();
    }
}

void MacTestPresentationWindow::setSlideDirect(std::int64_t slide) {
    // The clamp runs on 64 bits before the value is narrowed, so 5,000,000,000 becomes slide 10
    // and does not wrap to some other int first.
    slideNumber_ = static_cast<int>(std::clamp<std::int64_t>(slide, 1, totalSlidesCount));
    isBlackout_ = false;
    lastKeyName_ = "None";
    lastInput_ = "JUMP -> Slide " + std::to_string(slideNumber_);
    updateWindowTitle();
    reportChange();
}

void MacTestPresentationWindow::setQaBanner(std::string_view banner) {
    std::string trimmed = unicode::trimWhitespaceAndNewlines(banner);
    // The comparison uses the trimmed text, so a banner that differs only in outer whitespace
    // causes no redraw. A new banner does not call onStateChanged.
    if (trimmed == qaBanner_) {
        return;
    }
    qaBanner_ = std::move(trimmed);
    window_->redraw();
}

bool MacTestPresentationWindow::handleVirtualKey(VirtualKeyCode keyCode, EventFlags flags) {
    // The zoom keys come first and apply in both modes; they are named "Cmd+" also with Control.
    if ((flags & (kEventFlagCommand | kEventFlagControl)) != 0 &&
        (keyCode == kKeyCodeEquals || keyCode == kKeyCodeMinus)) {
        const bool zoomIn = keyCode == kKeyCodeEquals;
        zoomPercent_ = zoomIn ? std::min(zoomPercent_ + kZoomStepPercent, kMaxZoomPercent)
                              : std::max(zoomPercent_ - kZoomStepPercent, kMinZoomPercent);
        lastKeyName_ = zoomIn ? "Cmd+Plus" : "Cmd+Minus";
        lastInput_ = std::string(zoomIn ? "ZOOM IN (" : "ZOOM OUT (") + std::to_string(zoomPercent_) + "%)";
        // Reported at a limit too: the percentage stays, but the last input and key name have been
        // set.
        reportChange();
        return true;
    }
    const auto row = std::ranges::find_if(kKeyTable, [&](const KeyRow& candidate) {
        return candidate.keyCode == keyCode && candidate.pdfMode == isPdfMode_ &&
               matchesShift(candidate.shift, flags);
    });
    // A key without a row in the current mode, such as B in the document, leaves every field as it
    // was, and false tells the caller that it is still unhandled.
    if (row == kKeyTable.end()) {
        return false;
    }
    const std::string keyName(row->keyName);
    lastKeyName_ = keyName;
    switch (row->action) {
        case KeyAction::nextSlide:
        case KeyAction::previousSlide: {
            const bool next = row->action == KeyAction::nextSlide;
            // At either end the slide stays but the key still counts as handled: Right on slide 10
            // records "NEXT (Right) -> Slide 10". Stepping leaves a blackout on, unlike
            // setSlideDirect().
            slideNumber_ = std::clamp(slideNumber_ + (next ? 1 : -1), 1, totalSlidesCount);
            updateWindowTitle();
            lastInput_ = std::string(next ? "NEXT (" : "PREV (") + keyName + ") -> Slide " +
                         std::to_string(slideNumber_);
            break;
        }
        case KeyAction::toggleBlackout:
            isBlackout_ = !isBlackout_;
            lastInput_ = std::string("BLACKOUT (") + (isBlackout_ ? "ON" : "OFF") + ")";
            break;
        case KeyAction::pageUp:
            scrollDocument(-kPdfPageSpacing);
            lastInput_ = "PDF PAGE UP (" + keyName + ")";
            break;
        case KeyAction::pageDown:
            scrollDocument(kPdfPageSpacing);
            lastInput_ = "PDF PAGE DOWN (" + keyName + ")";
            break;
    }
    reportChange();
    return true;
}

// Moves the offset and derives the page from it, without a redraw, so callers must finish with
// reportChange(). With the lookahead, page 2 begins at offset 500: (500 + 240) / 740 is 1, plus 1
// is 2. Seven page steps from the top reach 5180 on page 8, and an eighth is held at 5320.
void MacTestPresentationWindow::scrollDocument(double delta) {
    pdfScrollOffsetDip_ = std::clamp(pdfScrollOffsetDip_ + delta, 0.0, kMaxPdfScrollOffset);
    const int page = std::clamp(
        static_cast<int>(std::floor((pdfScrollOffsetDip_ + kPdfPageLookahead) / kPdfPageSpacing)) + 1, 1,
        totalPdfPagesCount);
    if (page != pdfPageNumber_) {
        pdfPageNumber_ = page;
        updateWindowTitle();
    }
}

void MacTestPresentationWindow::handlePixelWheel(double scrollingDeltaY) {
    // A delta that is no number moves nothing.
    if (!std::isfinite(scrollingDeltaY)) {
        return;
    }
    // Deltas that round to zero, such as 0.4, are dropped whole. Otherwise the total counts the
    // rounded value while the document moves by the exact one: -2.5 adds -3 to the total and
    // scrolls down 2.5.
    const long long rounded = std::llround(scrollingDeltaY);
    if (rounded == 0) {
        return;
    }
    wheelScrollTotal_ += rounded;
    if (isPdfMode_) {
        scrollDocument(-scrollingDeltaY);
    }
    // The longest text, with two 20-character numbers, takes 57 characters and the closing NUL, so
    // 80 bytes hold it.
    char text[80];
    std::snprintf(text, sizeof text, "SCROLL (%+lld, total %lld)", rounded,
                  static_cast<long long>(wheelScrollTotal_));
    lastInput_ = text;
    reportChange();
}

// The result points at stageImage_, so it is good only until the next call. The image is resized
// only when the size differs from the last one; the size_t casts keep the byte count from being
// multiplied as int.
const BgrxImage* MacTestPresentationWindow::drawStage(int width, int height, double scaleX, double scaleY) {
    if (stageImage_.width != width || stageImage_.height != height) {
        stageImage_.width = width;
        stageImage_.height = height;
        stageImage_.bytesPerRow = width * 4;
        stageImage_.pixels.resize(static_cast<std::size_t>(stageImage_.bytesPerRow) *
                                  static_cast<std::size_t>(height));
    }
    return window_->drawStage(stageImage_, scaleX, scaleY) ? &stageImage_ : nullptr;
}

std::optional<Bytes> MacTestPresentationWindow::captureStageJPEG(int targetWidth, double quality) {
    if (targetWidth <= 0) {
        return std::nullopt;
    }
    // Width 480 gives 600 * 480 / 960 = 300. Width 1 would give 1 after rounding and is raised to
    // 2. The vertical scale below comes from the rounded height, so the stage fills the image to
    // its last row.
    const int height = std::max(static_cast<int>(std::llround(kStageHeight * targetWidth / kStageWidth)), 2);
    const BgrxImage* image = drawStage(targetWidth, height, targetWidth / kStageWidth, height / kStageHeight);
    if (image == nullptr) {
        return std::nullopt;
    }
    return encodeResizedJPEG(*image, targetWidth, quality);
}

double MacTestPresentationWindow::computeSlideBodyAverageLuma() {
    const BgrxImage* image = drawStage(kLumaImageWidth, kLumaImageHeight, 1, 1);
    if (image == nullptr || image->width < kLumaPatchLeft + kLumaPatchWidth ||
        image->height < kLumaPatchTop + kLumaPatchHeight) {
        // The fallback follows the blackout state, so a caller can still tell a dark stage from a
        // light one.
        return isBlackout_ ? kBlackoutLumaFallback : kStageLumaFallback;
    }
    double sum = 0;
    for (int y = kLumaPatchTop; y < kLumaPatchTop + kLumaPatchHeight; ++y) {
        const std::uint8_t* row = image->pixels.data() + static_cast<std::size_t>(y) * image->bytesPerRow;
        for (int x = kLumaPatchLeft; x < kLumaPatchLeft + kLumaPatchWidth; ++x) {
            const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
            // The bytes lie in the order blue, green, red, unused, so index 2 takes the red
            // weight. The weights add up to 1, which keeps the result between 0 and 255.
            sum += 0.299 * pixel[2] + 0.587 * pixel[1] + 0.114 * pixel[0];
        }
    }
    const double mean = sum / (kLumaPatchWidth * kLumaPatchHeight);
    return std::round(mean * 10) / 10;
}

void MacTestPresentationWindow::updateWindowTitle() {
    window_->setTitle(isPdfMode_ ? "Zovovazi QA PDF Document - Page " + std::to_string(pdfPageNumber_) +
                                       " of " + std::to_string(totalPdfPagesCount)
                                 : "Zovovazi QA Presentation - Slide " + std::to_string(slideNumber_) +
                                       " of " + std::to_string(totalSlidesCount));
}

void MacTestPresentationWindow::reportChange() {
    window_->redraw();
    if (onStateChanged) {
        onStateChanged();
    }
}

}  // namespace zovovazi
