#pragma once

#include <cstdint>
#include <ostream>
#include <variant>
#include <vector>

#include "platform/SyntheticInput.h"

namespace zovovazi::testing {

// Records every event the receiver asks for, in order. Every call is recorded, also while the fake is told
// to fail, so that a test can see what was attempted.
class FakeSyntheticInput final : public SyntheticInput {
  public:
    struct KeyPress {
        VirtualKeyCode keyCode = 0;
        EventFlags flags = 0;
        friend bool operator==(const KeyPress&, const KeyPress&) = default;
        friend std::ostream& operator<<(std::ostream& out, const KeyPress& press) {
            return out << "KeyPress{" << press.keyCode << ", 0x" << std::hex << press.flags << std::dec
                       << "}";
        }
    };
    struct PixelScroll {
        std::int32_t wheelPixels = 0;
        friend bool operator==(const PixelScroll&, const PixelScroll&) = default;
        friend std::ostream& operator<<(std::ostream& out, const PixelScroll& scroll) {
            return out << "PixelScroll{" << scroll.wheelPixels << "}";
        }
    };
    struct PointerWarp {
        double x = 0;
        double y = 0;
        friend bool operator==(const PointerWarp&, const PointerWarp&) = default;
        friend std::ostream& operator<<(std::ostream& out, const PointerWarp& warp) {
            return out << "PointerWarp{" << warp.x << ", " << warp.y << "}";
        }
    };
    using Call = std::variant<KeyPress, PixelScroll, PointerWarp>;

    // The answer of isAccessibilityTrusted().
    bool trusted = true;
    // The answer of every post; false makes them all fail.
    bool postsSucceed = true;
    std::vector<Call> calls;

    bool isAccessibilityTrusted() override { return trusted; }
    bool postKeyPress(VirtualKeyCode keyCode, EventFlags flags) override {
        calls.emplace_back(KeyPress{keyCode, flags});
        return postsSucceed;
    }
    bool postPixelScroll(std::int32_t wheelPixels) override {
        calls.emplace_back(PixelScroll{wheelPixels});
        return postsSucceed;
    }
    bool warpPointer(double x, double y) override {
        calls.emplace_back(PointerWarp{x, y});
        return postsSucceed;
    }
};

}  // namespace zovovazi::testing
