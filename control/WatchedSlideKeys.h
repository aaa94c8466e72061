#pragma once

#include <cstdint>
#include <optional>

#include "platform/SyntheticInput.h"

namespace zovovazi {

// What a key pressed on the computer itself most likely did to the slide of the presentation in front.
enum class SlideKeyMove {
    next,      // Right and Down Arrow, Space, Page Down, Return, N
    previous,  // Left and Up Arrow, Page Up, Delete, P
    first,     // Home
    last,      // End
    stay,      // Escape
};

// The move of a key that may change the slide; none for every other key.
std::optional<SlideKeyMove> watchedSlideKeyMove(VirtualKeyCode keyCode);

// The slide the move most likely reached from the current slide, when the application does not report its
// slide: one further on or back within 1 and a known total, the first slide, the last one when the total is
// known (a total of 0 is unknown), or the current one.
std::int64_t optimisticSlide(SlideKeyMove move, std::int64_t current, std::int64_t total);

}  // namespace zovovazi
