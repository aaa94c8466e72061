#pragma once

#include <cstdint>

namespace zovovazi {

// Keys are named by their virtual key code, the numbering in which the receiver's commands are written.
using VirtualKeyCode = std::uint16_t;

inline constexpr VirtualKeyCode kKeyCodeB = 11;
inline constexpr VirtualKeyCode kKeyCodeEquals = 24;
inline constexpr VirtualKeyCode kKeyCodeMinus = 27;
inline constexpr VirtualKeyCode kKeyCodeSpace = 49;
inline constexpr VirtualKeyCode kKeyCodePageUp = 116;
inline constexpr VirtualKeyCode kKeyCodePageDown = 121;
inline constexpr VirtualKeyCode kKeyCodeLeftArrow = 123;
inline constexpr VirtualKeyCode kKeyCodeRightArrow = 124;
inline constexpr VirtualKeyCode kKeyCodeDownArrow = 125;
inline constexpr VirtualKeyCode kKeyCodeUpArrow = 126;

// Modifier keys held during a key press, one bit each; other bits of the mask are ignored.
using EventFlags = std::uint64_t;

inline constexpr EventFlags kEventFlagShift = 0x20000;
inline constexpr EventFlags kEventFlagControl = 0x40000;
inline constexpr EventFlags kEventFlagOption = 0x80000;
inline constexpr EventFlags kEventFlagCommand = 0x100000;

// Keyboard, scroll-wheel and pointer events made up by the receiver and delivered as if the user had made
// them. Main thread only.
class SyntheticInput {
  public:
    virtual ~SyntheticInput() = default;

    // Whether this process may post events at all ("Accessibility trusted").
    virtual bool isAccessibilityTrusted() = 0;

    // One press of the key: the modifiers of flags go down, the key goes down and up, the modifiers go up,
    // all delivered when the call returns. False, with nothing posted, for a key code without a key or when
    // no event can be made.
    virtual bool postKeyPress(VirtualKeyCode keyCode, EventFlags flags) = 0;

    // Turns the scroll wheel by a number of pixels: a positive value scrolls up (towards the top of the
    // content), a negative one down. False when the event cannot be made.
    virtual bool postPixelScroll(std::int32_t wheelPixels) = 0;

    // Moves the pointer to global screen coordinates (origin at the top left, y downwards); a point off the
    // screens lands on their nearest edge. False for coordinates that are not finite or when the pointer
    // cannot be moved.
    virtual bool warpPointer(double x, double y) = 0;
};

}  // namespace zovovazi
