/*
 * Turns one command line from a controller into a typed value without acting on it.
 * parseWatchCommand sorts the text into the closing notice, the laser family or the control
 * commands, and the helper for that family reads the argument. The results own their strings, so
 * they may outlive the text they were read from. Unreadable input gives a value too: an empty
 * laser move or an UnknownCommand.
 */
#include "control/WatchCommand.h"

#include <vector>

#include "platform/NumberParsing.h"

namespace zovovazi {

namespace {

constexpr std::string_view kLaserPrefix = "LASER:";
constexpr std::string_view kScrollPrefix = "SCROLL:";
constexpr std::string_view kZoomPrefix = "ZOOM:";

// One pass from the left over non-overlapping occurrences.
std::string removingEveryOccurrence(std::string_view text, std::string_view pattern) {
    std::string rest;
    rest.reserve(text.size());
    std::size_t from = 0;
    // Removed text is not searched again: "SCROLL:5SCROLL:6" leaves "56", but a prefix formed only
    // by joining the remains stays in and makes the number unreadable.
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, from)) {
        rest.append(text.substr(from, at - from));
        from = at + pattern.size();
    }
    rest.append(text.substr(from));
    return rest;
}

// The text after the prefix when the text begins with it.
std::optional<std::string_view> argumentAfter(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    return text.substr(prefix.size());
}

LaserMoveCommand parseLaserMove(std::string_view text) {
    const std::vector<std::string> pieces = unicode::splitCharacters(text, ":", 0, false);
    // The first piece is the keyword, so a move needs two more for x and y: "LASER:0.5:0.25"
    // places a dot at 0.5, 0.25.
    if (pieces.size() < 3) {
        return {};
    }
    // Coordinates that are not finite cannot place the pointer anywhere.
    const std::optional<double> x = numbers::parseFiniteDouble(pieces[1]);
    const std::optional<double> y = numbers::parseFiniteDouble(pieces[2]);
    if (!x || !y) {
        return {};
    }
    LaserPointerStyle style = LaserPointerStyle::dot;
    if (pieces.size() > 3) {
        // An unknown style falls back to the dot and does not lose the move. Unlike the colour and
        // trail arguments, the style is not upper-cased first.
        style = LaserPointerStyle::fromRawValue(pieces[3]).value_or(LaserPointerStyle::dot);
    }
    return {LaserTarget{*x, *y, style}};
}

LaserCommand parseLaserCommand(std::string_view text) {
    // Needs the exact text; "LASER:OFF:1" goes on to the checks below and ends as a move without a
    // target.
    if (text == "LASER:OFF") {
        return LaserOffCommand{};
    }
    if (const auto preset = argumentAfter(text, "LASER:COLOR:")) {
        return LaserColorCommand{parseEnumArgument<LaserColorPreset>(*preset)};
    }
    if (const auto enabled = argumentAfter(text, "LASER:CATWHIRL:")) {
        return LaserCatwhirlCommand{parseBooleanArgument(*enabled)};
    }
    if (const auto enabled = argumentAfter(text, "LASER:TRAILS:")) {
        return LaserTrailsCommand{parseBooleanArgument(*enabled)};
    }
    if (const auto style = argumentAfter(text, "LASER:TRAIL_STYLE:")) {
        return LaserTrailStyleCommand{parseEnumArgument<LaserTrailStyle>(*style)};
    }
    if (const auto allowed = argumentAfter(text, "LASER:DEBUG_CAPTURE:")) {
        return OverlayCaptureCommand{parseBooleanArgument(*allowed)};
    }
    if (const auto payload = argumentAfter(text, "LASER:TELEM_PHASE:")) {
        std::vector<std::string> pieces = unicode::splitCharacters(*payload, "|", 2, true);
        // For "warmup|Round 1" the phase is "warmup" and the banner "Round 1"; without a "|" both
        // are the whole payload. The banner is taken first because the return statement moves the
        // phase out of the same list.
        std::string banner = pieces.size() > 1 ? std::move(pieces[1]) : pieces.front();
        return TelemetryPhaseCommand{std::move(pieces.front()), std::move(banner)};
    }
    if (const auto command = argumentAfter(text, "LASER:TEST_DECK:")) {
        return TestDeckCommand{unicode::trimWhitespaceAndNewlines(*command)};
    }
    if (const auto payload = argumentAfter(text, kQaControlPrefix)) {
        return QaControlCommand{std::string(*payload)};
    }
    // Must stay last, since it accepts every laser text that the prefixes above did not claim.
    return parseLaserMove(text);
}

ControlCommand parseControlCommand(std::string_view text) {
    if (text.starts_with(kScrollPrefix)) {
        if (const std::optional<std::int32_t> pixels = parseScrollArgument(text)) {
            return CrownScrollCommand{*pixels};
        }
        return UnknownCommand{};
    }
    if (text.starts_with(kZoomPrefix)) {
        if (const std::optional<std::int64_t> steps = parseZoomArgument(text)) {
            // Only the sign matters: "ZOOM:3" zooms in, while zero and negative numbers zoom out.
            return CrownZoomCommand{*steps > 0};
        }
        return UnknownCommand{};
    }
    if (text == "NEXT" || text == "PREV") {
        return SlideStepCommand{text == "NEXT"};
    }
    if (text == "BLACKOUT") {
        return BlackoutCommand{};
    }
    if (text == "SYNC") {
        return SyncCommand{};
    }
    return UnknownCommand{};
}

}  // namespace

bool parseBooleanArgument(std::string_view argument) {
    // Upper-casing makes "on" and "True" count as true, although the command keywords themselves
    // are case-sensitive.
    const std::string value = unicode::uppercased(argument);
    return value == "1" || value == "ON" || value == "TRUE";
}

std::optional<std::int32_t> parseScrollArgument(std::string_view text) {
    return numbers::parseInt32(removingEveryOccurrence(text, kScrollPrefix));
}

std::optional<std::int64_t> parseZoomArgument(std::string_view text) {
    return numbers::parseInt64(removingEveryOccurrence(text, kZoomPrefix));
}

WatchCommand parseWatchCommand(std::string_view text) {
    if (text == "APP:CLOSED") {
        return AppClosedCommand{};
    }
    // Everything with this prefix stays in the laser family, even when malformed, so it never
    // becomes an UnknownCommand.
    if (text.starts_with(kLaserPrefix)) {
        return parseLaserCommand(text);
    }
    return parseControlCommand(text);
}

}  // namespace zovovazi
