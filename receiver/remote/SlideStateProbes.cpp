/*
 * Finds out which slide is showing and whether the application in front is giving a presentation.
 * Slide numbers come either from a script run in PowerPoint or Keynote, or from a search through
 * the texts of a process's focused window. The script path also keeps the automation-denied name
 * current: a refusal sets it, a later success clears it. Presentations are recognised by bundle
 * identifier, then by window title, and PDF viewers by a full-screen window. Without the
 * accessibility permission the window probes answer empty or false, which leaves the identifier
 * and the last poll to decide.
 */
#include "control/SlideStateProbes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "control/SlideCounters.h"
#include "control/SlideScripts.h"
#include "platform/Unicode.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::string_view kDefaultBundleIdentifier = "net.zovovazi.mac";

// The element search looks at depths 0 to 13 and at most 450 elements.
constexpr int kMaximumSearchDepth = 13;
constexpr int kMaximumVisitedElements = 450;
// Read in this order on each element. The first text that parses as a slide counter wins, so a
// title beats a value.
constexpr std::array<ElementText, 4> kSearchedTexts{ElementText::title, ElementText::value,
                                                    ElementText::description, ElementText::help};

// A window at least this large that matches a screen's size to within the tolerance covers that screen.
constexpr double kFullScreenMinimumWidth = 600;
constexpr double kFullScreenMinimumHeight = 400;
constexpr double kFullScreenTolerance = 2;

struct NamedIdentifier {
    std::string_view bundleIdentifier;
    std::string_view name;
};

// Identifiers here must be in lower case: they are compared for equality with one that is already
// lower-cased, so a capital letter would never match.
constexpr std::array<NamedIdentifier, 7> kPresentationApplications{{
    {"com.microsoft.powerpoint", "PowerPoint"},
    {"com.apple.iwork.keynote", "Keynote"},
    {"org.libreoffice.script", "LibreOffice Impress"},
    {"org.openoffice.script", "LibreOffice Impress"},
    {"io.pitch.pitch-macos", "Pitch"},
    {"com.unsignedinteger.deckset", "Deckset"},
    {"com.unsignedinteger.deckset-paddle", "Deckset"},
}};

// The word must be in lower case, and it matches anywhere in the title. The order decides between
// two matches: "Keynote tips - Google Slides" gives Google Slides, because that entry is tried
// before "keynote".
struct TitleWord {
    std::string_view word;
    std::string_view name;
};

// Tried in this order on the lower-cased title.
constexpr std::array<TitleWord, 8> kPresentationTitleWords{{
    {"google slides", "Google Slides"},
    {"powerpoint", "PowerPoint"},
    {"canva", "Canva"},
    {"keynote", "Keynote"},
    {"pitch", "Pitch"},
    {"prezi", "Prezi"},
    {"speaker deck", "Web Slides"},
    {"slideshare", "Web Slides"},
}};

// Expects a lower-cased identifier. Preview must match exactly, the others by a part, so that
// variants such as "com.adobe.acrobat.pro" count too.
bool isPdfViewer(std::string_view bundle) {
    return bundle == "com.apple.preview" || bundle.find("adobe.reader") != std::string_view::npos ||
           bundle.find("adobe.acrobat") != std::string_view::npos ||
           bundle.find("skim") != std::string_view::npos;
}

// The name of a presentation application known by its lower-cased identifier, else by a word in its window
// title.
std::optional<std::string_view> presentationApplicationName(std::string_view bundle, std::string_view title) {
    for (const NamedIdentifier& application : kPresentationApplications) {
        if (bundle == application.bundleIdentifier) {
            return application.name;
        }
    }
    // The title is also empty when the accessibility permission is missing; then the identifier
    // alone decides.
    if (title.empty()) {
        return std::nullopt;
    }
    const std::string lowercasedTitle = unicode::lowercased(title);
    for (const TitleWord& entry : kPresentationTitleWords) {
        if (lowercasedTitle.find(entry.word) != std::string::npos) {
            return entry.name;
        }
    }
    return std::nullopt;
}

bool isNearly(double a, double b) {
    return std::abs(a - b) <= kFullScreenTolerance;
}

}  // namespace

// The default keeps isOwnApplication working when the bundle carries no identifier.
std::string MacBluetoothReceiver::ownBundleIdentifier(const BundleInfo& bundle) {
    return bundle.string(kBundleIdentifierKey).value_or(std::string(kDefaultBundleIdentifier));
}

// An empty string means no permission, no window or a window without a title; callers can't tell
// these apart.
std::string MacBluetoothReceiver::readFrontWindowTitle(std::int32_t pid) {
    if (!effectiveHasAccessibilityPermission()) {
        return {};
    }
    const std::optional<ApplicationWindow> window = services_.workspace.frontWindow(pid);
    return window ? window->title : std::string();
}

bool MacBluetoothReceiver::isProcessShowingFullScreenWindow(std::int32_t pid) {
    if (!effectiveHasAccessibilityPermission()) {
        return false;
    }
    const std::vector<Rect> screens = services_.workspace.screenFrames();
    if (screens.empty()) {
        return false;
    }
    const std::optional<ApplicationWindow> window = services_.workspace.frontWindow(pid);
    if (!window) {
        return false;
    }
    // The window's own flag settles it, so the size rules below serve windows that fill a screen
    // without that flag.
    if (window->isFullScreen) {
        return true;
    }
    const Rect& frame = window->frame;
    if (frame.width < kFullScreenMinimumWidth || frame.height < kFullScreenMinimumHeight) {
        return false;
    }
    // Only sizes are compared, not positions. On a 1440 x 900 screen a window of 1440 x 898 counts
    // as covering it, one of 1440 x 875 does not.
    return std::ranges::any_of(screens, [&frame](const Rect& screen) {
        return isNearly(screen.width, frame.width) && isNearly(screen.height, frame.height);
    });
}

std::optional<SlideCounter> MacBluetoothReceiver::queryAccessibilitySlideState(std::int32_t pid) {
    if (!effectiveHasAccessibilityPermission()) {
        return std::nullopt;
    }
    const std::shared_ptr<const AccessibilityElement> window = services_.accessibilityTree.focusedWindow(pid);
    if (!window) {
        return std::nullopt;
    }
    // One counter serves the whole search and starts at 0 for each query.
    int visited = 0;
    return searchAXElementForSlideNumbers(*window, 0, visited);
}

// Goes depth first, an element's own texts before its children, and stops at the first counter
// found. The visited count is passed by reference, so the limit holds for the whole tree and not
// for each branch.
std::optional<SlideCounter> MacBluetoothReceiver::searchAXElementForSlideNumbers(
    const AccessibilityElement& element, int depth, int& visited) {
    // Depth 13 is still read and depth 14 is not. Once 450 elements are counted, each further call
    // returns here at once and the search runs out without a result.
    if (depth > kMaximumSearchDepth || visited >= kMaximumVisitedElements) {
        return std::nullopt;
    }
    ++visited;
    for (const ElementText attribute : kSearchedTexts) {
        const std::optional<std::string> text = element.text(attribute);
        if (text && !text->empty()) {
            if (std::optional<SlideCounter> counter = parseSlideOrPageString(*text)) {
                return counter;
            }
        }
    }
    for (const std::shared_ptr<const AccessibilityElement>& child : element.children()) {
        // A missing child is passed over without using up any of the element limit.
        if (!child) {
            continue;
        }
        if (std::optional<SlideCounter> counter =
                searchAXElementForSlideNumbers(*child, depth + 1, visited)) {
            return counter;
        }
    }
    return std::nullopt;
}

std::optional<SlideProbeResult> MacBluetoothReceiver::queryPowerPointSlideState() {
    return querySlideApplication(kPowerPointBundleIdentifier, kPowerPointScriptApplication,
                                 kPowerPointSlideScript, poll.cachedPowerPointScript);
}

std::optional<SlideProbeResult> MacBluetoothReceiver::queryKeynoteSlideState() {
    return querySlideApplication(kKeynoteBundleIdentifier, kKeynoteScriptApplication, kKeynoteSlideScript,
                                 poll.cachedKeynoteScript);
}

// The cached script is a reference to the caller's slot in the poll state, so one compilation
// serves later queries. Each application needs a slot of its own.
std::optional<SlideProbeResult> MacBluetoothReceiver::querySlideApplication(
    std::string_view bundleIdentifier, std::string_view applicationName, std::string_view source,
    std::shared_ptr<CompiledScript>& cachedScript) {
    // Without the application running no script is compiled or sent, so no permission prompt can appear.
    const std::vector<RunningApplication> running = services_.workspace.runningApplications();
    // Only the running application's identifier is lower-cased, so the one passed in must be in
    // lower case already.
    const bool isRunning = std::ranges::any_of(running, [bundleIdentifier](const RunningApplication& app) {
        return app.bundleIdentifier && unicode::lowercased(*app.bundleIdentifier) == bundleIdentifier;
    });
    if (!isRunning) {
        return std::nullopt;
    }
    if (!cachedScript) {
        cachedScript = services_.scriptHost.compile(applicationName, source);
        // The slot stays empty after a failed compilation, so the next query compiles again.
        if (!cachedScript) {
            return std::nullopt;
        }
    }
    return executeCompiledSlideAppleScript(*cachedScript, std::string(applicationName));
}

std::optional<SlideProbeResult> MacBluetoothReceiver::executeCompiledSlideAppleScript(
    CompiledScript& script, const std::string& appName) {
    const ScriptResult result = script.execute();
    if (!result.succeeded) {
        // Only these two errors mean that automation was refused. After another error the denied
        // name stays as it was.
        if (result.errorNumber == kScriptErrorAutomationNotPermitted ||
            result.errorNumber == kScriptErrorAutomationNeedsConsent) {
            setAutomationDeniedApp(appName, false);
        }
        return std::nullopt;
    }
    // A successful run proves that automation is allowed. Only this application's own mark is
    // cleared: a Keynote success leaves a PowerPoint refusal standing. This comes before the reply
    // is looked at, so an empty reply clears the mark too.
    if (effectiveAutomationDeniedAppName() == appName) {
        setAutomationDeniedApp("", false);
    }
    if (!result.stringValue || result.stringValue->empty()) {
        return std::nullopt;
    }
    return parseSlideScriptReply(*result.stringValue);
}

PresentationWindowInfo MacBluetoothReceiver::inspectFrontmostPresentationWindow(
    const RunningApplication& frontApp) {
    const std::string bundle =
        frontApp.bundleIdentifier ? unicode::lowercased(*frontApp.bundleIdentifier) : std::string();
    PresentationWindowInfo info;
    info.rawWindowTitle = readFrontWindowTitle(frontApp.processIdentifier);
    info.normalizedWindowIdentity = normalizeDeckWindowIdentity(info.rawWindowTitle);

    std::optional<std::string_view> name = presentationApplicationName(bundle, info.rawWindowTitle);
    // A PDF viewer counts only while its window fills a screen, since it is also used for plain
    // reading. The window is queried last, after the cheap identifier check.
    if (!name && isPdfViewer(bundle) && isProcessShowingFullScreenWindow(frontApp.processIdentifier)) {
        name = "PDF Slideshow";
    }
    if (name) {
        info.slideAppOverride = std::string(*name);
        info.isSlidePresentation = true;
    }
    return info;
}

bool MacBluetoothReceiver::isOwnApplication(const std::string& bundleIdentifier) const {
    return bundleIdentifier == ownBundleIdentifier(services_.bundleInfo) ||
           bundleIdentifier == kAlternateBundleIdentifier;
}

// The first source that can decide wins: the visible test presentation, then spacebar mode, then
// the window in front, then the last poll. A test presentation in PDF mode therefore answers false
// even in spacebar mode.
bool MacBluetoothReceiver::isFrontmostSlidePresentation() {
    if (isTestDeckVisible()) {
        return !testDeckWindow->isPdfMode();
    }
    if (published_.selectedMode == MacPresentationMode::spacebarMode) {
        return true;
    }
    const std::optional<RunningApplication> front = services_.workspace.frontmostApplication();
    // With this receiver itself in front, its window says nothing about the presentation, so the
    // last poll's finding is used.
    if (front && front->bundleIdentifier && !isOwnApplication(*front->bundleIdentifier) &&
        inspectFrontmostPresentationWindow(*front).isSlidePresentation) {
        return true;
    }
    return poll.isSlidePresentationDetected;
}

}  // namespace zovovazi
