#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The scripts that ask the two presentation applications with a scripting interface for their slide state,
// and the parse of their one-line reply: current "|||" total "|||" deck name "|||" notes, or the empty text
// when the application has no usable document.
namespace zovovazi {

inline constexpr std::string_view kPowerPointBundleIdentifier = "com.microsoft.powerpoint";
inline constexpr std::string_view kKeynoteBundleIdentifier = "com.apple.iwork.keynote";
inline constexpr std::string_view kPowerPointScriptApplication = "Microsoft PowerPoint";
inline constexpr std::string_view kKeynoteScriptApplication = "Keynote";

// What a presentation application reports of its front document.
struct SlideProbeResult {
    std::int64_t current = 0;
    std::int64_t total = 0;
    std::string notes;
    std::string deckName;

    friend bool operator==(const SlideProbeResult&, const SlideProbeResult&) = default;
};

// The statements sent to the application; every read that may fail keeps the value it had.
extern const std::string_view kPowerPointSlideScript;
extern const std::string_view kKeynoteSlideScript;

// The reply's fields: the current slide (clamped to 1 ... total), the total (at least 1), the trimmed deck
// name and notes. None for an empty or malformed reply. Fields after the fourth are ignored.
std::optional<SlideProbeResult> parseSlideScriptReply(std::string_view reply);

}  // namespace zovovazi
