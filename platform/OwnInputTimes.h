#pragma once

#include <array>
#include <cstddef>

#include "platform/GlobalEventMonitor.h"

namespace zovovazi {

// The times of the latest key presses and mouse releases that reached this application's own windows and
// menus. A global monitor sees those too; their times tell them apart from input meant for other
// applications. Main thread only.
class OwnInputTimes {
  public:
    // How many of the latest events are kept.
    static constexpr std::size_t kCapacity = 16;

    // Notes one event; the same time twice in a row (one press handed from a widget to its parent) counts
    // once.
    void note(InputEventTime time);
    bool contains(InputEventTime time) const;

  private:
    std::array<InputEventTime, kCapacity> times_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

}  // namespace zovovazi
