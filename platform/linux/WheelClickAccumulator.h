#pragma once

#include <cstdint>

namespace zovovazi {

// Turns pixel scrolls into whole clicks of a scroll wheel, for systems whose wheel only clicks. Pixels that
// do not make a whole click are carried to the next scroll in the same direction; a scroll the other way
// drops them.
class WheelClickAccumulator {
  public:
    static constexpr std::int64_t kPixelsPerClick = 120;
    // A scroll never clicks more often than this; the pixels beyond are dropped, carried remainder included,
    // so that an absurd value cannot flood the display with clicks.
    static constexpr std::int32_t kMaxClicksPerScroll = 100;

    // The clicks this scroll makes: positive up, negative down, zero while the pixels do not fill a click.
    std::int32_t add(std::int32_t wheelPixels);

  private:
    std::int64_t carriedPixels_ = 0;  // Signed like the scroll it came from; always short of one click.
};

}  // namespace zovovazi
