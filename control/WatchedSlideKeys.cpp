/*
 * Maps a key pressed on the computer to a slide move, and a move to the slide number it probably
 * led to. Callers first ask watchedSlideKeyMove and pass its result on; single steps then use the
 * rules of SlideStepping.
 */
#include "control/WatchedSlideKeys.h"

#include "control/SlideStepping.h"

namespace zovovazi {

std::optional<SlideKeyMove> watchedSlideKeyMove(VirtualKeyCode keyCode) {
    switch (keyCode) {
        case kKeyCodeRightArrow:
        case kKeyCodeDownArrow:
        case kKeyCodeSpace:
        case kKeyCodePageDown:
        case kKeyCodeReturn:
        case kKeyCodeN:
            return SlideKeyMove::next;
        case kKeyCodeLeftArrow:
        case kKeyCodeUpArrow:
        case kKeyCodePageUp:
        case kKeyCodeDelete:
        case kKeyCodeP:
            return SlideKeyMove::previous;
        case kKeyCodeHome:
            return SlideKeyMove::first;
        case kKeyCodeEnd:
            return SlideKeyMove::last;
        case kKeyCodeEscape:
            // Escape is still reported as a watched key, unlike the keys below that give none.
            return SlideKeyMove::stay;
        default:
            return std::nullopt;
    }
}

std::int64_t optimisticSlide(SlideKeyMove move, std::int64_t current, std::int64_t total) {
    switch (move) {
        case SlideKeyMove::next:
            // The integer step selects the other overload, so this is not recursion.
            return optimisticSlide(current, total, 1);
        case SlideKeyMove::previous:
            return optimisticSlide(current, total, -1);
        case SlideKeyMove::first:
            return 1;
        case SlideKeyMove::last:
            // With an unknown total the last slide cannot be told, so the number stays.
            return total > 0 ? total : current;
        case SlideKeyMove::stay:
            break;
    }
    return current;
}

}  // namespace zovovazi
