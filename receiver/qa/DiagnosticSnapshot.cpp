/*
 * Builds one flat JSON object describing the receiver at the moment of the call: versions,
 * permissions, connection counts, slide state, laser, cat and test presentation. It reads live
 * members and published values, and does not prune channels itself, so the telemetry handler does
 * that first to keep the counts current. Test presentation fields have fallback values, so the
 * same keys are present whether or not that window exists.
 */
#include <cmath>
#include <string_view>

#include "receiver/MacBluetoothReceiver.h"
#include "receiver/link/LinkProtocol.h"

namespace zovovazi {

namespace {

// The overlay's standing towards screen captures: let in, or left out.
constexpr int kDisplayAffinityCaptured = 0;
constexpr int kDisplayAffinityExcluded = 17;
// Tells a reader that pixels were not inspected, as distinct from the value for a stage that is
// not on screen.
constexpr double kLumaNotMeasured = -1;
// The brightness reported for a stage that is not on screen.
constexpr double kLumaWithoutVisibleStage = 246;
// Reported while no test presentation exists.
constexpr int kDefaultZoomPercent = 100;

// The switch has no default, so a compiler can warn when a new mode lacks a name. The return after
// it covers a value outside the listed modes.
std::string_view caseName(MacPresentationMode mode) {
    switch (mode) {
        case MacPresentationMode::standardSlides:
            return "standardSlides";
        case MacPresentationMode::pdfAndDocs:
            return "pdfAndDocs";
        case MacPresentationMode::spacebarMode:
            return "spacebarMode";
    }
    return "standardSlides";
}

}  // namespace

nlohmann::json MacBluetoothReceiver::buildDiagnosticStateDictionary(bool inspectPixels) {
    const std::string version = currentMarketingVersion(services_.bundleInfo);
    const std::int64_t build = currentMacBuildVersion(services_.bundleInfo);
    const MacLaserOverlayState& laser = laserOverlay_->state();
    const CatwhirlCatController& cat = laserOverlay_->catwhirl();
    // A borrowed pointer, null when no presentation exists. It can be set while deckOpen is false,
    // since a hidden window is kept; fields that need only the object therefore test deck, not
    // deckOpen.
    const MacTestPresentationWindow* deck = testDeckWindow.get();
    const bool deckOpen = isTestDeckVisible();

    nlohmann::json state = nlohmann::json::object();
    state["receiverPlatform"] = "MAC";
    state["protocolVersion"] = kControllerProtocolVersion;
    state["receiverVersion"] = version;
    state["receiverBuild"] = build;
    // Version "2.4" with build 31 gives "ZovovaziMac v2.4 (Build 31)".
    state["receiverBuildVersion"] = "ZovovaziMac v" + version + " (Build " + std::to_string(build) + ")";
    state["receiverHostName"] = hostDisplayName();
    state["receiverEnabled"] = published_.isReceiverEnabled;
    state["hasAccessibilityPermission"] = services_.permissions.isAccessibilityTrusted(false);
    state["hasScreenRecordingPermission"] = services_.permissions.hasScreenCaptureAccess();
    state["connectedClientCount"] = channels.activeDeviceIdsSnapshot.size();
    state["connectedBleCount"] = bluetooth.connectedCentrals.size();
    state["connectedUdpCount"] = udp.activeUDPClientEndpoints.size();
    // Derived from the telemetry capture setting rather than read back from the overlay window.
    state["spriteDisplayAffinity"] =
        services_.telemetry.allowCapture() ? kDisplayAffinityCaptured : kDisplayAffinityExcluded;
    // The luma is computed only on request and with the presentation on screen. Without the
    // request the value is -1, even when the presentation is visible.
    state["slideBodyAvgLuma"] = !inspectPixels ? kLumaNotMeasured
                                : deckOpen     ? testDeckWindow->computeSlideBodyAverageLuma()
                                               : kLumaWithoutVisibleStage;
    state["selectedKeystrokeMode"] = caseName(published_.selectedMode);
    state["isScreenSharingEnabled"] = published_.isScreenSharingEnabled;
    state["currentSlide"] = effectiveCurrentSlide();
    state["totalSlides"] = effectiveTotalSlides();
    state["activeAppName"] = effectiveActiveAppName();
    state["currentSlideNotes"] = effectiveCurrentSlideNotes();
    state["isSlidePresentationDetected"] = poll.isSlidePresentationDetected;
    state["isForegroundSlidePresentation"] = isFrontmostSlidePresentation();
    state["isLaserActive"] = laser.isActive;
    state["activeLaserStyle"] = laser.style.rawValue();
    state["laserColor"] = laser.colorPreset.rawValue();
    state["catwhirlEnabled"] = published_.isCatwhirlEnabled;
    state["catwhirlVisible"] = cat.hasVisibleEntities();
    state["catwhirlFleeSteps"] = cat.lastFleeStepCount;
    state["catwhirlFleeMaxGapMs"] = cat.lastFleeMaxDtMs;
    state["trailsEnabled"] = published_.isLaserTrailsEnabled;
    state["trailStyle"] = published_.selectedLaserTrailStyle.rawValue();
    state["penPointCount"] = laser.trailPoints.size();
    state["lastAction"] = published_.lastAction;
    // Only these two depend on whether the presentation is on screen; the others describe a hidden one too.
    state["testDeckOpen"] = deckOpen;
    // Reading deck is valid here because deckOpen is true only when the window exists.
    state["testDeckMode"] = !deckOpen ? "CLOSED" : deck->isPdfMode() ? "PDF" : "SLIDES";
    state["testDeckSlide"] = deck ? deck->slideNumber() : 0;
    state["testDeckTotalSlides"] = deck ? MacTestPresentationWindow::totalSlidesCount : 0;
    state["testDeckPdfPage"] = deck ? deck->pdfPageNumber() : 0;
    state["testDeckPdfTotalPages"] = deck ? MacTestPresentationWindow::totalPdfPagesCount : 0;
    // Rounded to one decimal place: 12.34 becomes 123.4, then 123, then 12.3.
    state["testDeckPdfScrollOffsetDip"] = deck ? std::round(deck->pdfScrollOffsetDip() * 10) / 10 : 0.0;
    state["testDeckWheelScrollTotal"] = deck ? deck->wheelScrollTotal() : 0;
    state["testDeckZoomPct"] = deck ? deck->zoomPercent() : kDefaultZoomPercent;
    state["testDeckBlackout"] = deck ? deck->isBlackout() : false;
    state["testDeckLastKey"] = deck ? deck->lastKeyName() : "None";
    state["testDeckLastInput"] = deck ? deck->lastInput() : "None";
    return state;
}

}  // namespace zovovazi
