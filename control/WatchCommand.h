#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "overlay/LaserStyles.h"
#include "platform/Unicode.h"

// The command lines that controllers send, read into values. Reading depends on the text alone; what a
// command does is up to the receiver's dispatcher.
namespace zovovazi {

// The prefix of the QA control lines.
inline constexpr std::string_view kQaControlPrefix = "LASER:QA_";

// ---- Argument rules --------------------------------------------------------------------------------------

// Upper-cased, "1", "ON" or "TRUE" mean true; anything else, the empty text included, means false.
bool parseBooleanArgument(std::string_view argument);

// Upper-cased and matched against the raw values of the type; none when it is none of them.
template <typename RawValueEnum>
std::optional<RawValueEnum> parseEnumArgument(std::string_view argument) {
    return RawValueEnum::fromRawValue(unicode::uppercased(argument));
}

// The numbers of "SCROLL:" and "ZOOM:": every occurrence of the prefix is removed from the whole text and
// the rest must be a strict decimal integer of the type's range.
std::optional<std::int32_t> parseScrollArgument(std::string_view text);
std::optional<std::int64_t> parseZoomArgument(std::string_view text);

// ---- Commands ----------------------------------------------------------------------------------------

// "APP:CLOSED": the controller app on the channel closed.
struct AppClosedCommand {
    friend bool operator==(const AppClosedCommand&, const AppClosedCommand&) = default;
};

// The laser family: every text that begins with "LASER:".
struct LaserOffCommand {
    friend bool operator==(const LaserOffCommand&, const LaserOffCommand&) = default;
};
// None when the value names no preset or style: the command changes nothing.
struct LaserColorCommand {
    std::optional<LaserColorPreset> preset;
    friend bool operator==(const LaserColorCommand&, const LaserColorCommand&) = default;
};
struct LaserCatwhirlCommand {
    bool enabled = false;
    friend bool operator==(const LaserCatwhirlCommand&, const LaserCatwhirlCommand&) = default;
};
struct LaserTrailsCommand {
    bool enabled = false;
    friend bool operator==(const LaserTrailsCommand&, const LaserTrailsCommand&) = default;
};
struct LaserTrailStyleCommand {
    std::optional<LaserTrailStyle> style;
    friend bool operator==(const LaserTrailStyleCommand&, const LaserTrailStyleCommand&) = default;
};
// Whether the overlay may appear in screen captures.
struct OverlayCaptureCommand {
    bool allowed = false;
    friend bool operator==(const OverlayCaptureCommand&, const OverlayCaptureCommand&) = default;
};
// The measurement phase: the payload up to its first "|"; the banner of the test presentation: the rest
// after it, or the phase when there is no "|".
struct TelemetryPhaseCommand {
    std::string phase;
    std::string banner;
    friend bool operator==(const TelemetryPhaseCommand&, const TelemetryPhaseCommand&) = default;
};
// The test deck command, trimmed of white space and newlines.
struct TestDeckCommand {
    std::string command;
    friend bool operator==(const TestDeckCommand&, const TestDeckCommand&) = default;
};
// The rest after "LASER:QA_", unchanged.
struct QaControlCommand {
    std::string payload;
    friend bool operator==(const QaControlCommand&, const QaControlCommand&) = default;
};
// Where the pointer goes: normalised coordinates as sent (the overlay clamps them) and the style.
struct LaserTarget {
    double x = 0;
    double y = 0;
    LaserPointerStyle style = LaserPointerStyle::dot;
    friend bool operator==(const LaserTarget&, const LaserTarget&) = default;
};
// Any other laser text; none when its coordinates cannot be read. It counts as laser activity either way.
struct LaserMoveCommand {
    std::optional<LaserTarget> target;
    friend bool operator==(const LaserMoveCommand&, const LaserMoveCommand&) = default;
};

using LaserCommand = std::variant<LaserOffCommand, LaserColorCommand, LaserCatwhirlCommand,
                                  LaserTrailsCommand, LaserTrailStyleCommand, OverlayCaptureCommand,
                                  TelemetryPhaseCommand, TestDeckCommand, QaControlCommand, LaserMoveCommand>;

// The slide and input commands: every text that is neither "APP:CLOSED" nor of the laser family.
struct CrownScrollCommand {
    std::int32_t pixels = 0;
    friend bool operator==(const CrownScrollCommand&, const CrownScrollCommand&) = default;
};
struct CrownZoomCommand {
    bool zoomIn = false;
    friend bool operator==(const CrownZoomCommand&, const CrownZoomCommand&) = default;
};
// "NEXT" and "PREV".
struct SlideStepCommand {
    bool isNext = false;
    friend bool operator==(const SlideStepCommand&, const SlideStepCommand&) = default;
};
struct BlackoutCommand {
    friend bool operator==(const BlackoutCommand&, const BlackoutCommand&) = default;
};
struct SyncCommand {
    friend bool operator==(const SyncCommand&, const SyncCommand&) = default;
};
// Outside the grammar, or a "SCROLL:" or "ZOOM:" whose number cannot be read.
struct UnknownCommand {
    friend bool operator==(const UnknownCommand&, const UnknownCommand&) = default;
};

using ControlCommand = std::variant<CrownScrollCommand, CrownZoomCommand, SlideStepCommand, BlackoutCommand,
                                    SyncCommand, UnknownCommand>;

using WatchCommand = std::variant<AppClosedCommand, LaserCommand, ControlCommand>;

// Reads one command line, already decoded and trimmed. Keywords and prefixes are case-sensitive.
WatchCommand parseWatchCommand(std::string_view text);

}  // namespace zovovazi
