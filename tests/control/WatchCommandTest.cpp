/*
 * Pins down how one line of watch text becomes a WatchCommand, first through the readers of single
 * arguments, then through parseWatchCommand on whole lines. The helpers build expected commands by
 * way of their family type, and the table in the last test compares each with the parsed result.
 * Two constants hold the outcomes of unreadable text: a line that begins with LASER: but fits no
 * laser row and gives no usable coordinates becomes a laser move built without a target, while
 * other unreadable lines become UnknownCommand.
 */
#include "control/WatchCommand.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zovovazi {
namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

TEST(WatchCommandArgumentsTest, BooleanIsTrueOnlyForOneOnAndTrueInAnyCase) {
    for (const char* text : {"1", "ON", "on", "On", "TRUE", "true", "tRuE"}) {
        EXPECT_TRUE(parseBooleanArgument(text)) << text;
    }
    // Case is folded but the whole text has to match: "01" is not read as the number one,
    // surrounding spaces are not trimmed, and the full-width letters of the last entry do not
    // count as ON.
    for (const char* text : {"", "0", "yes", "YES", "2", "01", " on", "on ", "TRUE!", "ONE", "ＯＮ"}) {
        EXPECT_FALSE(parseBooleanArgument(text)) << text;
    }
}

// The text is compared with the raw value, which can differ from the enumerator's name: "RED"
// gives classicRed, while "classicRed" itself matches nothing. Text without a match gives nullopt,
// not a default colour or style.
TEST(WatchCommandArgumentsTest, EnumMatchesTheUpperCasedRawValue) {
    struct Case {
        const char* text;
        std::optional<LaserColorPreset> preset;
    };
    for (const Case& c : std::vector<Case>{{"cyan", LaserColorPreset::electricCyan},
                                           {"Magenta", LaserColorPreset::magenta},
                                           {"RED", LaserColorPreset::classicRed},
                                           {"PINK", std::nullopt},
                                           {"", std::nullopt},
                                           {"red ", std::nullopt},
                                           {"classicRed", std::nullopt}}) {
        EXPECT_EQ(parseEnumArgument<LaserColorPreset>(c.text), c.preset) << c.text;
    }
    EXPECT_EQ(parseEnumArgument<LaserTrailStyle>("plasma"), LaserTrailStyle::plasma);
    EXPECT_EQ(parseEnumArgument<LaserTrailStyle>("GLOW"), std::nullopt);
}

TEST(WatchCommandArgumentsTest, ScrollAndZoomNumbersAreStrictIntegersAfterEveryPrefixIsRemoved) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> scroll;
    };
    // Removing the prefix comes before reading the number, so "SCROLL:4SCROLL:2" becomes "42" and
    // reads as 42. One sign is accepted but needs digits after it, and 2147483648, one above the
    // 32-bit maximum, gives nullopt instead of wrapping or being clamped.
    for (const Case& c : std::vector<Case>{
             {"SCROLL:40", 40},
             {"SCROLL:+40", 40},
             {"SCROLL:-7", -7},
             {"SCROLL:2147483647", kInt32Max},
             {"SCROLL:-2147483648", kInt32Min},
             {"SCROLL:SCROLL:12", 12},
             {"SCROLL:4SCROLL:2", 42},  // Removed wherever it occurs.
             {"SCROLL:2147483648", std::nullopt},
             {"SCROLL:4000000000", std::nullopt},
             {"SCROLL: 40", std::nullopt},
             {"SCROLL:40 ", std::nullopt},
             {"SCROLL:", std::nullopt},
             {"SCROLL:+", std::nullopt},
             {"SCROLL:4.0", std::nullopt},
             {"SCROLL:0x10", std::nullopt},
             {"SCROLL:٤٠", std::nullopt},  // Digits of other scripts are no decimal digits here.
         }) {
        EXPECT_EQ(parseScrollArgument(c.text), c.scroll) << c.text;
    }
    // Zoom reads 64 bits, so 4000000000, refused for scroll, is valid here. The bounds are just as
    // strict: one above the 64-bit maximum gives nullopt, and so does text with nothing left once
    // both prefixes are gone.
    EXPECT_EQ(parseZoomArgument("ZOOM:4000000000"), 4000000000);
    EXPECT_EQ(parseZoomArgument("ZOOM:-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parseZoomArgument("ZOOM:9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseZoomArgument("ZOOM:ZOOM:"), std::nullopt);
}

// Taking the family type as parameter lets a table row name just the inner command, which turns
// into a LaserCommand and then into a WatchCommand.
WatchCommand laser(LaserCommand command) {
    return command;
}

WatchCommand control(ControlCommand command) {
    return command;
}

// Coordinates go in as given, without clamping, and the default dot is also what the table expects
// when the style word is absent or not recognised.
WatchCommand move(double x, double y, LaserPointerStyle style = LaserPointerStyle::dot) {
    return laser(LaserMoveCommand{LaserTarget{x, y, style}});
}

// Differs from kUnknown in that the LASER: prefix did match: "LASER:OFF:0.5:0.5" ends here because
// OFF is neither an exact row nor a number.
const WatchCommand kUnreadableMove = laser(LaserMoveCommand{});
const WatchCommand kUnknown = control(UnknownCommand{});

TEST(WatchCommandTest, EachLineReadsAsItsCommand) {
    struct Case {
        const char* text;
        WatchCommand command;
    };
    // Some rows fix rules that are easy to break. Empty fields between colons are dropped, so
    // "LASER:0.5::0.25:" still reads as 0.5 and 0.25. Style words are case-sensitive, so "spot"
    // leaves a dot. A phase is cut at its first bar, so "a|b|c" gives "a" and "b|c", and without a
    // bar the text serves as both parts. TEST_DECK drops leading blanks, whereas DEBUG_CAPTURE and
    // QA_ keep them. Numbers that are not finite, or overflow as 1e999 does, spoil the move.
    const std::vector<Case> cases = {
        {"APP:CLOSED", AppClosedCommand{}},
        {"APP:CLOSED:now", kUnknown},
        {"app:closed", kUnknown},

        // The laser family, in the order of its rows.
        {"LASER:OFF", laser(LaserOffCommand{})},
        {"laser:off", kUnknown},  // Not a laser text at all.
        {"LASER:Off", kUnreadableMove},
        {"LASER:COLOR:cyan", laser(LaserColorCommand{LaserColorPreset::electricCyan})},
        {"LASER:COLOR:PINK", laser(LaserColorCommand{std::nullopt})},
        {"LASER:CATWHIRL:on", laser(LaserCatwhirlCommand{true})},
        {"LASER:CATWHIRL:", laser(LaserCatwhirlCommand{false})},
        {"LASER:TRAILS:yes", laser(LaserTrailsCommand{false})},
        {"LASER:TRAILS:True", laser(LaserTrailsCommand{true})},
        {"LASER:TRAIL_STYLE:comet", laser(LaserTrailStyleCommand{LaserTrailStyle::comet})},
        {"LASER:TRAIL_STYLE:GLOW", laser(LaserTrailStyleCommand{std::nullopt})},
        {"LASER:DEBUG_CAPTURE:on", laser(OverlayCaptureCommand{true})},
        {"LASER:DEBUG_CAPTURE: on", laser(OverlayCaptureCommand{false})},  // Not trimmed.
        {"LASER:TELEM_PHASE:drag|Drag the pointer", laser(TelemetryPhaseCommand{"drag", "Drag the pointer"})},
        {"LASER:TELEM_PHASE:drag", laser(TelemetryPhaseCommand{"drag", "drag"})},
        {"LASER:TELEM_PHASE:|", laser(TelemetryPhaseCommand{"", ""})},
        {"LASER:TELEM_PHASE:a|b|c", laser(TelemetryPhaseCommand{"a", "b|c"})},
        {"LASER:TELEM_PHASE:", laser(TelemetryPhaseCommand{"", ""})},
        {"LASER:TEST_DECK: \tslide:3", laser(TestDeckCommand{"slide:3"})},
        {"LASER:TEST_DECK:", laser(TestDeckCommand{""})},
        {"LASER:QA_ KEYMODE:pdf", laser(QaControlCommand{" KEYMODE:pdf"})},
        {"LASER:QA_", laser(QaControlCommand{""})},

        // Laser moves.
        {"LASER:0.5:0.25", move(0.5, 0.25)},
        {"LASER::0.5:0.25", move(0.5, 0.25)},
        {"LASER:0.5::0.25:", move(0.5, 0.25)},
        {"LASER:0.5:0.25:SPOT", move(0.5, 0.25, LaserPointerStyle::spotlight)},
        {"LASER:0.5:0.25:PEN:extra", move(0.5, 0.25, LaserPointerStyle::pen)},
        {"LASER:0.2:0.3:spot", move(0.2, 0.3)},
        {"LASER:0.2:0.3:SPOTLIGHT", move(0.2, 0.3)},
        {"LASER:-0.5:1.5", move(-0.5, 1.5)},  // The overlay clamps, not the reader.
        {"LASER:+1e-1:2E0", move(0.1, 2.0)},
        {"LASER:.5:5.", move(0.5, 5.0)},
        {"LASER:0.2", kUnreadableMove},
        {"LASER:", kUnreadableMove},
        {"LASER:0.5:abc", kUnreadableMove},
        {"LASER:0.5 :0.25", kUnreadableMove},
        {"LASER:nan:0.5", kUnreadableMove},
        {"LASER:0.5:-inf", kUnreadableMove},
        {"LASER:1e999:0.5", kUnreadableMove},
        {"LASER:OFF:0.5:0.5", kUnreadableMove},
        {"LASER:COLOR", kUnreadableMove},

        // Everything else.
        {"SCROLL:+40", control(CrownScrollCommand{40})},
        {"SCROLL:-2147483648", control(CrownScrollCommand{kInt32Min})},
        {"SCROLL: 40", kUnknown},
        {"SCROLL:4000000000", kUnknown},
        {"ZOOM:1", control(CrownZoomCommand{true})},
        {"ZOOM:4000000000", control(CrownZoomCommand{true})},
        {"ZOOM:0", control(CrownZoomCommand{false})},
        {"ZOOM:-2", control(CrownZoomCommand{false})},
        {"ZOOM:in", kUnknown},
        {"NEXT", control(SlideStepCommand{true})},
        {"PREV", control(SlideStepCommand{false})},
        {"BLACKOUT", control(BlackoutCommand{})},
        {"SYNC", control(SyncCommand{})},
        {"next", kUnknown},
        {"NEXT:2", kUnknown},
        {"", kUnknown},
    };
    for (const Case& c : cases) {
        // The trace names the failing text, since EXPECT_TRUE on a comparison reports only that it
        // was false.
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(parseWatchCommand(c.text) == c.command);
    }
}

}  // namespace
}  // namespace zovovazi
