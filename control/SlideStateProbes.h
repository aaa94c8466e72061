#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zovovazi {

// The identifier of this application's other build; its windows are never a presentation either.
inline constexpr std::string_view kAlternateBundleIdentifier = "com.zovovazi.mac";

// What the front application's identifier and window say about it.
struct PresentationWindowInfo {
    // The presentation application it was recognised as; none when it was not.
    std::optional<std::string> slideAppOverride;
    bool isSlidePresentation = false;
    // The window title without its counters (see normalizeDeckWindowIdentity).
    std::string normalizedWindowIdentity;
    std::string rawWindowTitle;

    friend bool operator==(const PresentationWindowInfo&, const PresentationWindowInfo&) = default;
};

}  // namespace zovovazi
