#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "control/SlideCounters.h"
#include "control/SlideScripts.h"
#include "control/SlideStateProbes.h"

namespace zovovazi {

// The probes the cascade may ask, each only when it gets to it: they are costly and some ask the user.
struct SlideProbes {
    std::function<std::optional<SlideProbeResult>()> powerPointScript;
    std::function<std::optional<SlideProbeResult>()> keynoteScript;
    // A counter in the texts of the front window's elements.
    std::function<std::optional<SlideCounter>()> elementCounter;
};

// What one pass of the probes read of the presentation target.
struct SlideProbeReading {
    bool found = false;
    std::int64_t slide = 0;
    std::int64_t total = 0;
    std::string notes;
    // The deck name when a script answered; it then names the deck in the context key.
    std::optional<std::string> scriptDeckName;
    bool isSlidePresentation = false;
    std::string appName;
};

// Reads the slide state of the target in the order that costs least for what it is: a script for the two
// scriptable presentation applications, else the window title's counter, else the window's elements, else a
// scriptable application running behind the one in front. bundle is the target's identifier, lower-cased;
// appName and isSlidePresentation are what is known of it before the probes.
SlideProbeReading runSlideProbeCascade(std::string_view bundle, const PresentationWindowInfo& window,
                                       std::string appName, bool isSlidePresentation, const SlideProbes& probes);

// Whether a presentation's name already says that it shows slides.
bool nameSaysSlides(std::string_view name);

}  // namespace zovovazi
