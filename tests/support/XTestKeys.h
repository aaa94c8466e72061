#pragma once

namespace zovovazi::testing {

// Presses and releases the key of the keysym on the X display of $DISPLAY, with Control held when asked, as
// a person would: the server delivers it to whichever window has the keyboard. False without a display.
bool typeKeyOnDisplay(unsigned long keysym, bool withControl = false);

}  // namespace zovovazi::testing
