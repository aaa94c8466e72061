#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/SyntheticInput.h"

namespace zovovazi {

// A key with the modifiers held while it is pressed.
struct KeyStroke {
    VirtualKeyCode keyCode = 0;
    EventFlags flags = 0;

    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// Which keys step the frontmost presentation: arrows, page keys, or space for web slides.
class MacPresentationMode {
  public:
    enum Value { standardSlides, pdfAndDocs, spacebarMode };

    constexpr MacPresentationMode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static std::optional<MacPresentationMode> fromRawValue(std::string_view raw);
    // The menu title, e.g. "Standard Slides (→ / ← / B)".
    std::string_view rawValue() const;
    static const std::array<MacPresentationMode, 3>& allCases();

    // The keys that step the presentation one slide forward and back.
    KeyStroke nextSlideKey() const;
    KeyStroke previousSlideKey() const;

  private:
    Value value_;
};

}  // namespace zovovazi
