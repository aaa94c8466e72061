#pragma once

namespace zovovazi::testing {

// Moves the X pointer to the screen position and clicks the left button there, as a person would: the
// server delivers the click to whichever window accepts input at that spot. False without a display.
bool clickOnScreen(int x, int y);

}  // namespace zovovazi::testing
