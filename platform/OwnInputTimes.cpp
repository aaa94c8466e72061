/*
 * Keeps recent event times in a ring whose oldest entry is overwritten once full.
 */
#include "platform/OwnInputTimes.h"

#include <algorithm>

namespace zovovazi {

void OwnInputTimes::note(InputEventTime time) {
    // Adding kCapacity avoids unsigned wrap-around: with next_ at 0, the previous slot is 15.
    if (count_ > 0 && times_[(next_ + kCapacity - 1) % kCapacity] == time) {
        return;
    }
    times_[next_] = time;
    next_ = (next_ + 1) % kCapacity;
    count_ = std::min(count_ + 1, kCapacity);
}

bool OwnInputTimes::contains(InputEventTime time) const {
    return std::find(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(count_), time) !=
           times_.begin() + static_cast<std::ptrdiff_t>(count_);
}

}  // namespace zovovazi
