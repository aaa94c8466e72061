/*
 * Checks the JSON object that buildDiagnosticStateDictionary returns, first its shape and then its
 * values. The first test takes a freshly started receiver and holds the object against kEntries,
 * so an added, dropped or retyped entry fails. The second runs a table of cases, each on its own
 * harness: permissions and bundle are set, the receiver starts, the case's setUp changes it, and
 * only the entries named in the case are compared. A new entry therefore needs a row in kEntries
 * and a higher count in the first test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

using Json = nlohmann::json;

// The split between integer and number matters: integer rejects a floating-point value such as
// 3.0, while number accepts both forms.
enum class Kind { string, integer, number, boolean };

// Every entry of the snapshot and its JSON type.
const std::vector<std::pair<std::string, Kind>> kEntries = {
    {"receiverPlatform", Kind::string},
    {"protocolVersion", Kind::integer},
    {"receiverVersion", Kind::string},
    {"receiverBuild", Kind::integer},
    {"receiverBuildVersion", Kind::string},
    {"receiverHostName", Kind::string},
    {"receiverEnabled", Kind::boolean},
    {"hasAccessibilityPermission", Kind::boolean},
    {"hasScreenRecordingPermission", Kind::boolean},
    {"connectedClientCount", Kind::integer},
    {"connectedBleCount", Kind::integer},
    {"connectedUdpCount", Kind::integer},
    {"spriteDisplayAffinity", Kind::integer},
    {"slideBodyAvgLuma", Kind::number},
    {"selectedKeystrokeMode", Kind::string},
    {"isScreenSharingEnabled", Kind::boolean},
    {"currentSlide", Kind::integer},
    {"totalSlides", Kind::integer},
    {"activeAppName", Kind::string},
    {"currentSlideNotes", Kind::string},
    {"isSlidePresentationDetected", Kind::boolean},
    {"isForegroundSlidePresentation", Kind::boolean},
    {"isLaserActive", Kind::boolean},
    {"activeLaserStyle", Kind::string},
    {"laserColor", Kind::string},
    {"catwhirlEnabled", Kind::boolean},
    {"catwhirlVisible", Kind::boolean},
    {"catwhirlFleeSteps", Kind::integer},
    {"catwhirlFleeMaxGapMs", Kind::number},
    {"trailsEnabled", Kind::boolean},
    {"trailStyle", Kind::string},
    {"penPointCount", Kind::integer},
    {"lastAction", Kind::string},
    {"testDeckOpen", Kind::boolean},
    {"testDeckMode", Kind::string},
    {"testDeckSlide", Kind::integer},
    {"testDeckTotalSlides", Kind::integer},
    {"testDeckPdfPage", Kind::integer},
    {"testDeckPdfTotalPages", Kind::integer},
    {"testDeckPdfScrollOffsetDip", Kind::number},
    {"testDeckWheelScrollTotal", Kind::integer},
    {"testDeckZoomPct", Kind::integer},
    {"testDeckBlackout", Kind::boolean},
    {"testDeckLastKey", Kind::string},
    {"testDeckLastInput", Kind::string},
};

// Relies on nlohmann's type tests: is_number_integer covers signed and unsigned integers, and
// is_number also covers floating point. An entry listed as number therefore passes whether it
// holds -1 or 1503.4.
bool hasKind(const Json& value, Kind kind) {
    switch (kind) {
        case Kind::string:
            return value.is_string();
        case Kind::integer:
            return value.is_number_integer();
        case Kind::number:
            return value.is_number();
        case Kind::boolean:
            return value.is_boolean();
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new Kind lacks a case.
    return false;
}

TEST(DiagnosticSnapshotTest, HoldsEveryEntryOnceWithItsType) {
    ReceiverHarness h;
    // The colon is here for the host name check below, which expects it back as a hyphen with the
    // apostrophe and the space kept.
    h.hostNetwork.name = "Ana's: MacBook";
    MacBluetoothReceiver& receiver = h.start();
    const Json state = receiver.buildDiagnosticStateDictionary(false);
    ASSERT_TRUE(state.is_object());
    // Equal to the number of rows in kEntries. Together with the lookup of each key below, it
    // proves that the object holds nothing beyond the table.
    EXPECT_EQ(state.size(), 45u);
    for (const auto& [key, kind] : kEntries) {
        // Must stop the test rather than merely record a failure: state is const, and operator[]
        // on a const nlohmann object has no defined result for an absent key.
        ASSERT_TRUE(state.contains(key)) << key;
        EXPECT_TRUE(hasKind(state[key], kind)) << key << ": " << state[key].dump();
    }
    // A receiver just started.
    EXPECT_EQ(state["receiverPlatform"], "MAC");
    EXPECT_EQ(state["protocolVersion"], 1);
    EXPECT_EQ(state["receiverHostName"], "Ana's- MacBook");
    EXPECT_EQ(state["receiverEnabled"], true);
    EXPECT_EQ(state["selectedKeystrokeMode"], "standardSlides");
    // Pairs with the case in the next test that calls setAllowCapture(true) and then expects 0 for
    // the same entry.
    EXPECT_EQ(state["spriteDisplayAffinity"], 17);
    EXPECT_EQ(state["laserColor"], "RED");
    EXPECT_EQ(state["activeLaserStyle"], "DOT");
    EXPECT_EQ(state["trailStyle"], "ETCH");
    EXPECT_EQ(state["lastAction"], "None");
    EXPECT_EQ(state["currentSlide"], 1);
    EXPECT_EQ(state["activeAppName"], "Presentation");
}

TEST(DiagnosticSnapshotTest, ReportsTheReceiverAsTheCasesLeaveIt) {
    struct Case {
        const char* name;
        std::function<void(ReceiverHarness&)> setUp;
        bool inspectPixels;
        Json expected;  // the entries to compare; the others are not looked at
        // Has a default so that cases can leave it out; the one that checks version and build
        // passes its own.
        BundleInfo bundle = BundleInfo::current();
    };
    const auto openDeck = [](const std::string& mode) {
        // Captures mode by value, because the returned function is stored in the table and runs
        // after the argument of openDeck is gone.
        return [mode](ReceiverHarness& h) { h.receiver().handleTestDeckCommand(mode); };
    };
    // A document scrolled a little, then closed with its button: hidden but kept.
    const auto scrolledAndHidden = [](ReceiverHarness& h) {
        h.receiver().handleTestDeckCommand("PDF");
        // Valid only after the command above, which makes the receiver hold a deck window.
        MacTestPresentationWindow& deck = *h.receiver().testDeckWindow;
        // A negative delta moves forward through the document. The case expects offset 1503.4,
        // which is 1503.37 to one decimal, a wheel total of -1503 as an integer, and page 3.
        deck.handlePixelWheel(-1503.37);
        // Command with the equals key is reported as "Cmd+Plus", and one press takes the zoom from
        // 100 to 115.
        deck.handleVirtualKey(kKeyCodeEquals, kEventFlagCommand);
        // Hides the stage window directly instead of sending a deck command, so the deck object
        // stays and its page, offset and zoom can still be reported while the mode reads CLOSED.
        h.fakeTestStageWindows.last()->hide();
    };
    // The expected deck entries when no deck was ever opened. They are not all zero: zoom rests at
    // 100 and the last key and input read "None". nlohmann turns a braced list of pairs that start
    // with a string into an object.
    const Json noWindow = {
        {"testDeckOpen", false},           {"testDeckMode", "CLOSED"},      {"testDeckSlide", 0},
        {"testDeckTotalSlides", 0},        {"testDeckPdfPage", 0},          {"testDeckPdfTotalPages", 0},
        {"testDeckPdfScrollOffsetDip", 0}, {"testDeckWheelScrollTotal", 0}, {"testDeckZoomPct", 100},
        {"testDeckBlackout", false},       {"testDeckLastKey", "None"},     {"testDeckLastInput", "None"}};
    // Works on a copy, so the cases share one base. The luma is a double here, yet it matches an
    // integer -1 in the report because nlohmann compares numbers across both forms.
    const auto withLuma = [&noWindow](double luma) {
        Json expected = noWindow;
        expected["slideBodyAvgLuma"] = luma;
        return expected;
    };
    // Luma has three outcomes in these cases: -1 whenever pixels are not inspected, 246 when they
    // are but no deck is visible, and the stage's own value when one is.
    const Case cases[] = {
        {"no window, without pixels", [](ReceiverHarness&) {}, false, withLuma(-1)},
        {"no window, with pixels", [](ReceiverHarness&) {}, true, withLuma(246)},
        {"a visible window, without pixels",
         openDeck(""),
         false,
         {{"slideBodyAvgLuma", -1},
          {"testDeckOpen", true},
          {"testDeckMode", "SLIDES"},
          {"testDeckSlide", 1},
          {"testDeckTotalSlides", 10},
          {"testDeckPdfTotalPages", 8},
          {"testDeckLastKey", "None"},
          {"isForegroundSlidePresentation", true}}},
        {"a visible window measures its stage",
         [](ReceiverHarness& h) {
             h.receiver().handleTestDeckCommand("");
             // All three channels are 0x80, which is 128, so the expected average does not depend
             // on how the channels are weighted.
             h.fakeTestStageWindows.last()->stageColor = {0x80, 0x80, 0x80};
         },
         true,
         {{"slideBodyAvgLuma", 128}}},
        {"a visible document", openDeck("PDF"), false, {{"testDeckOpen", true}, {"testDeckMode", "PDF"}}},
        {"a hidden window keeps its position",
         scrolledAndHidden,
         true,
         {{"slideBodyAvgLuma", 246},
          {"testDeckOpen", false},
          {"testDeckMode", "CLOSED"},
          {"testDeckPdfPage", 3},
          {"testDeckPdfScrollOffsetDip", 1503.4},
          {"testDeckWheelScrollTotal", -1503},
          {"testDeckZoomPct", 115},
          {"testDeckLastKey", "Cmd+Plus"},
          {"isForegroundSlidePresentation", false}}},
        {"the page-key mode",
         [](ReceiverHarness& h) { h.receiver().handleQaControlPacket("KEYMODE:pagedown", "sim:loopback"); },
         false,
         {{"selectedKeystrokeMode", "pdfAndDocs"}}},
        {"a slide parked for the open menu beside the published action",
         [](ReceiverHarness& h) {
             h.receiver().setLastAction("Next slide", true);
             // Has to come between the two actions. With the menu open, the report is expected to
             // show slide 7 of 12 at once, while the action stays at "Next slide", the one set
             // before the menu opened.
             h.menus.open(1);
             h.receiver().setPresentationMetadata(7, 12, "Keynote", "Say hello", false);
             h.receiver().setLastAction("Previous slide", false);
         },
         false,
         {{"currentSlide", 7},
          {"totalSlides", 12},
          {"activeAppName", "Keynote"},
          {"currentSlideNotes", "Say hello"},
          {"lastAction", "Next slide"}}},
        {"permissions follow the system at once",
         [](ReceiverHarness& h) {
             // Changed after the receiver has started, so a value remembered from the start would
             // fail the case.
             h.permissions.screenCaptureAccess = true;
             h.permissions.accessibilityTrusted = false;
         },
         false,
         {{"hasScreenRecordingPermission", true}, {"hasAccessibilityPermission", false}}},
        {"the overlay let into captures",
         [](ReceiverHarness& h) { h.telemetry.setAllowCapture(true); },
         false,
         {{"spriteDisplayAffinity", 0}}},
        {"links and the pen",
         [](ReceiverHarness& h) {
             MacBluetoothReceiver& receiver = h.receiver();
             // Three ids and one UDP endpoint are expected to give a client count of 3, not 4: the
             // endpoint is reported in its own entry and not added.
             receiver.channels.activeDeviceIdsSnapshot = {"phone-1", "phone-2", "watch-1"};
             receiver.udp.activeUDPClientEndpoints["127.0.0.2"] = {};
             receiver.laserOverlay().setColorPreset(LaserColorPreset::emeraldGreen, false);
             // Each call adds one point to the pen stroke, hence the expected count of 3.
             for (double x : {0.2, 0.3, 0.4}) {
                 receiver.laserOverlay().showLaser(x, 0.5, LaserPointerStyle::pen, 0);
             }
         },
         false,
         {{"connectedClientCount", 3},
          {"connectedBleCount", 0},
          {"connectedUdpCount", 1},
          {"isLaserActive", true},
          {"activeLaserStyle", "PEN"},
          {"laserColor", "GREEN"},
          {"penPointCount", 3}}},
        {"the bundle's version and build",
         [](ReceiverHarness&) {},
         false,
         {{"receiverVersion", "2.3.4"},
          {"receiverBuild", 77},
          {"receiverBuildVersion", "ZovovaziMac v2.3.4 (Build 77)"}},
         BundleInfo({{"CFBundleShortVersionString", "2.3.4"}, {"CFBundleVersion", " 77 "}})},
    };
    for (const Case& c : cases) {
        ReceiverHarness h;
        // Set before start() so that the permission case has to turn it from false to true while
        // the receiver runs.
        h.permissions.screenCaptureAccess = false;
        // Also goes in before start(). One case gives the build as " 77 " with spaces around it
        // and expects the integer 77.
        h.bundleInfo = c.bundle;
        h.start();
        c.setUp(h);
        const Json state = h.receiver().buildDiagnosticStateDictionary(c.inspectPixels);
        for (const auto& [key, value] : c.expected.items()) {
            // An absent key yields null here instead of throwing, and since no case expects null,
            // it fails as an ordinary mismatch that names the case and the key.
            EXPECT_EQ(state.value(key, Json()), value) << c.name << ": " << key;
        }
    }
}

}  // namespace
}  // namespace zovovazi::testing
