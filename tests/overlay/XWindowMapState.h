#pragma once

namespace zovovazi::testing {

// Whether the X server has the window mapped, asked on a connection of its own to $DISPLAY; false without a
// display or such a window.
bool isWindowMapped(unsigned long window);

}  // namespace zovovazi::testing
