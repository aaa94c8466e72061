/*
 * Guesses the slide number after a step; only the sign of delta counts, not its size.
 */
#include "control/SlideStepping.h"

#include <limits>

namespace zovovazi {

std::int64_t optimisticSlide(std::int64_t current, std::int64_t total, int delta) {
    if (delta > 0) {
        // The largest value stays as it is, since adding one would overflow.
        const std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
        return total > 0 && next >= total ? total : next;
    }
    if (delta < 0) {
        return current <= 1 ? 1 : current - 1;
    }
    return current;
}

}  // namespace zovovazi
