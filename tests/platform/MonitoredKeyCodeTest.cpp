/*
 * Checks monitoredKeyCode one symbol at a time: the keys listed with a number must give that
 * virtual key code, and the rest must give nothing.
 */
#include "platform/linux/X11ActivityMonitor.h"

// GoogleTest before Xlib, whose macros would rename its identifiers.
#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace zovovazi {
namespace {

TEST(MonitoredKeyCodeTest, SlideKeySymbolsHaveTheirVirtualKeyCodesAndNoOtherDoes) {
    struct Case {
        unsigned long keysym;
        std::optional<VirtualKeyCode> keyCode;
    };
    // Symbols are matched exactly: XK_n gives 45 but the capital XK_N gives none, and the keypad's
    // Enter and Next are told apart from XK_Return and XK_Next.
    const Case cases[] = {
        {XK_Right, 124},
        {XK_Down, 125},
        {XK_space, 49},
        {XK_Next, 121},
        {XK_Return, 36},
        {XK_n, 45},
        {XK_Left, 123},
        {XK_Up, 126},
        {XK_Prior, 116},
        {XK_BackSpace, 51},
        {XK_p, 35},
        {XK_Home, 115},
        {XK_End, 119},
        {XK_Escape, 53},
        {XK_N, std::nullopt},
        {XK_a, std::nullopt},
        {XK_KP_Enter, std::nullopt},
        {XK_KP_Next, std::nullopt},
        {XK_b, std::nullopt},
        {0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monitoredKeyCode(c.keysym), c.keyCode) << std::hex << c.keysym;
    }
}

}  // namespace
}  // namespace zovovazi
