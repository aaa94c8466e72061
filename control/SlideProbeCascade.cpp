/*
 * Reads the slide position of one application by trying its sources in a fixed order and stopping
 * at the first answer. The bundle decides the order: the two known presentation applications are
 * asked by script first, others by window title and then by accessibility element. The scripts and
 * the element lookup come in as callables, so the order of calls lives here and the access to
 * other applications with the caller.
 */
#include "control/SlideProbeCascade.h"

#include <algorithm>
#include <array>

#include "platform/Unicode.h"

namespace zovovazi {

namespace {

// Words in a presentation's name that already say it shows slides.
constexpr std::array<std::string_view, 7> kSlideNameWords{"slides", "powerpoint", "keynote", "canva",
                                                          "pitch",  "impress",    "deckset"};

}  // namespace

// The table's words must be lower case, because only the name is lowered before the search.
bool nameSaysSlides(std::string_view name) {
    const std::string lowercased = unicode::lowercased(name);
    return std::ranges::any_of(kSlideNameWords, [&lowercased](std::string_view word) {
        return lowercased.find(word) != std::string::npos;
    });
}

// The bundle is compared exactly, so it must be in the same letter case as the identifier
// constants. When no probe answers, found keeps its initial value and the given name and detection
// come back unchanged.
SlideProbeReading runSlideProbeCascade(std::string_view bundle, const PresentationWindowInfo& window,
                                       std::string appName, bool isSlidePresentation, const SlideProbes& probes) {
    SlideProbeReading reading;
    reading.isSlidePresentation = isSlidePresentation;
    reading.appName = std::move(appName);
    // The returned flag lets a chain of || stop at the first answer, so later probes are not even
    // called.
    const auto takeScript = [&reading](const std::optional<SlideProbeResult>& result) {
        if (result) {
            reading.found = true;
            reading.slide = result->current;
            reading.total = result->total;
            reading.notes = result->notes;
            reading.scriptDeckName = result->deckName;
        }
        return result.has_value();
    };
    // Leaves notes and deck name alone, since a counter has neither.
    const auto takeCounter = [&reading](const std::optional<SlideCounter>& counter) {
        if (counter) {
            reading.found = true;
            reading.slide = counter->current;
            reading.total = counter->total;
        }
        return counter.has_value();
    };
    // Reads the title only when called, so a script's answer saves the parsing.
    const auto titleCounter = [&window]() -> std::optional<SlideCounter> {
        return window.rawWindowTitle.empty() ? std::nullopt : parseSlideOrPageString(window.rawWindowTitle);
    };

    if (bundle == kPowerPointBundleIdentifier || bundle == kKeynoteBundleIdentifier) {
        const bool isPowerPoint = bundle == kPowerPointBundleIdentifier;
        if (takeScript(isPowerPoint ? probes.powerPointScript() : probes.keynoteScript()) ||
            takeCounter(titleCounter()) || takeCounter(probes.elementCounter())) {
            reading.appName = isPowerPoint ? "PowerPoint" : "Keynote";
            reading.isSlidePresentation = true;
        }
    } else if (const std::optional<SlideCounter> counter = titleCounter()) {
        takeCounter(counter);
        // A counter can turn the detection on but not off: "page 2/9" leaves it as the caller gave
        // it.
        reading.isSlidePresentation = reading.isSlidePresentation || counter->isSlideDeck;
    } else if (const std::optional<SlideCounter> element = probes.elementCounter()) {
        takeCounter(element);
        if (element->isSlideDeck) {
            reading.isSlidePresentation = true;
            // "Keynote" would stay, while a name without any of the words becomes the general one.
            if (!nameSaysSlides(reading.appName)) {
                reading.appName = "Web Slides";
            }
        }
    } else if (!reading.isSlidePresentation) {
        // Another application in front while a presentation application runs behind it.
        if (takeScript(probes.keynoteScript())) {
            // Sets the name but not isSlidePresentation, which stays false because the front
            // window is not the one with the slides.
            reading.appName = "Keynote";
        } else if (takeScript(probes.powerPointScript())) {
            reading.appName = "PowerPoint";
        }
    }
    return reading;
}

}  // namespace zovovazi
