#include "platform/linux/WheelClickAccumulator.h"

namespace zovovazi {

std::int32_t WheelClickAccumulator::add(std::int32_t wheelPixels) {
    if (wheelPixels == 0) {
        return 0;
    }
    const std::int64_t direction = wheelPixels > 0 ? 1 : -1;
    if (carriedPixels_ * direction < 0) {
        carriedPixels_ = 0;
    }
    // In 64 bits the magnitude of the most negative value and the sum with the carry cannot overflow.
    const std::int64_t pixels =
        carriedPixels_ * direction + static_cast<std::int64_t>(wheelPixels) * direction;
    std::int64_t clicks = pixels / kPixelsPerClick;
    carriedPixels_ = direction * (pixels % kPixelsPerClick);
    if (clicks > kMaxClicksPerScroll) {
        clicks = kMaxClicksPerScroll;
        carriedPixels_ = 0;
    }
    return static_cast<std::int32_t>(direction * clicks);
}

}  // namespace zovovazi
