/*
 * Runs the cascade that looks for slide numbers in the application in front, and checks both its
 * reading and the probes it consulted. A scriptable application is asked through its script first,
 * then its window title is read, then its elements. For another application the title comes first,
 * then the elements, then the scripts of presentations behind it, unless the one in front is
 * already a slide presentation. The canned probes append their names to a list, so a needless or
 * misplaced question fails the test even when the reading is right.
 */
#include "control/SlideProbeCascade.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zovovazi {
namespace {

// Probes with canned answers that record which of them the cascade asked, in order.
struct CannedProbes {
    std::optional<SlideProbeResult> powerPoint;
    std::optional<SlideProbeResult> keynote;
    std::optional<SlideCounter> element;
    std::vector<std::string> asked;

    SlideProbes probes() {
        // The callbacks capture this, so the CannedProbes object has to stay alive and in place
        // for as long as the returned probes can be called.
        return SlideProbes{
            .powerPointScript = [this] { asked.push_back("powerpoint"); return powerPoint; },
            .keynoteScript = [this] { asked.push_back("keynote"); return keynote; },
            .elementCounter = [this] { asked.push_back("element"); return element; },
        };
    }
};

TEST(SlideProbeCascadeTest, AsksTheProbesInOrderAndOnlyUntilOneAnswers) {
    // The values differ so that a reading shows its source: in the table below, 4 of 9 comes only
    // from a script and 3 of 12 only from the elements.
    const SlideProbeResult script{4, 9, "notes", "Deck"};
    const SlideCounter slides{3, 12, true};
    const SlideCounter pages{2, 7, false};
    struct Case {
        const char* what;
        std::string bundle;
        std::string title;
        std::string appName;
        bool isSlide;
        std::optional<SlideProbeResult> powerPoint;
        std::optional<SlideProbeResult> keynote;
        std::optional<SlideCounter> element;
        std::vector<std::string> asked;
        SlideProbeReading reading;
    };
    // Probes that must stay unasked are often given answers too: the row with a page counter in
    // its title cans both scripts and the element counter yet expects an empty list, because the
    // title already answers. The deck name stays empty unless a script supplied the reading.
    const std::vector<Case> cases = {
        {"a scriptable application answers its script",
         std::string(kPowerPointBundleIdentifier), "Deck.pptx", "Microsoft PowerPoint", false, script, {}, {},
         {"powerpoint"},
         {true, 4, 9, "notes", std::string("Deck"), true, "PowerPoint"}},
        {"its title's counter when the script has no answer",
         std::string(kKeynoteBundleIdentifier), "Slide 2 of 5", "Keynote", false, {}, {}, slides,
         {"keynote"},
         {true, 2, 5, "", std::nullopt, true, "Keynote"}},
        {"its elements last; nothing found leaves the name and verdict",
         std::string(kKeynoteBundleIdentifier), "", "Keynote Beta", false, {}, {}, {},
         {"keynote", "element"},
         {false, 0, 0, "", std::nullopt, false, "Keynote Beta"}},
        {"a page counter in a title reads pages and keeps the verdict",
         "org.example.viewer", "report.pdf (page 2 of 7)", "Viewer", false, script, script, slides,
         {},
         {true, 2, 7, "", std::nullopt, false, "Viewer"}},
        {"a slide counter among the elements of a browser names it Web Slides",
         "org.example.browser", "Review", "Browser", false, {}, {}, slides,
         {"element"},
         {true, 3, 12, "", std::nullopt, true, "Web Slides"}},
        {"a name that says slides already is kept",
         "org.example.browser", "Review", "Google Slides", false, {}, {}, slides,
         {"element"},
         {true, 3, 12, "", std::nullopt, true, "Google Slides"}},
        {"a page counter among the elements keeps the name and verdict",
         "org.example.editor", "", "Editor", false, {}, {}, pages,
         {"element"},
         {true, 2, 7, "", std::nullopt, false, "Editor"}},
        {"another application in front: a presentation behind it, Keynote first",
         "org.example.editor", "", "Editor", false, script, script, {},
         {"element", "keynote"},
         {true, 4, 9, "notes", std::string("Deck"), false, "Keynote"}},
        {"then PowerPoint",
         "org.example.editor", "", "Editor", false, script, {}, {},
         {"element", "keynote", "powerpoint"},
         {true, 4, 9, "notes", std::string("Deck"), false, "PowerPoint"}},
        {"a slide presentation in front is not passed over for one behind it",
         "org.example.player", "", "Player", true, script, script, {},
         {"element"},
         {false, 0, 0, "", std::nullopt, true, "Player"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so asked starts empty. The values follow the order of the
        // fields; powerPoint and keynote have the same type, so swapping them would still compile.
        CannedProbes canned{c.powerPoint, c.keynote, c.element, {}};
        PresentationWindowInfo window;
        window.rawWindowTitle = c.title;
        const SlideProbeReading reading =
            runSlideProbeCascade(c.bundle, window, c.appName, c.isSlide, canned.probes());
        EXPECT_EQ(canned.asked, c.asked);
        EXPECT_EQ(reading.found, c.reading.found);
        EXPECT_EQ(reading.slide, c.reading.slide);
        EXPECT_EQ(reading.total, c.reading.total);
        EXPECT_EQ(reading.notes, c.reading.notes);
        EXPECT_EQ(reading.scriptDeckName, c.reading.scriptDeckName);
        EXPECT_EQ(reading.isSlidePresentation, c.reading.isSlidePresentation);
        EXPECT_EQ(reading.appName, c.reading.appName);
    }
}

}  // namespace
}  // namespace zovovazi
