#pragma once

#include <string>
#include <vector>

#include "qa/QaFrameComposer.h"

namespace zovovazi::testing {

// A composer that remembers what each frame was asked to show and hands out a frame of one colour, or none
// while composing is made to fail.
class FakeQaFrameComposer final : public QaFrameComposer {
  public:
    struct Request {
        const MacLaserOverlayWindowController* overlay;
        std::string caption;
    };

    std::optional<BgrxImage> composeFrame(const MacLaserOverlayWindowController* overlay,
                                          const std::string& caption) override {
        requests.push_back({overlay, caption});
        if (!composingSucceeds) {
            return std::nullopt;
        }
        return BgrxImage::ofSize(kFrameWidth, kFrameHeight);
    }

    bool composingSucceeds = true;
    std::vector<Request> requests;
};

}  // namespace zovovazi::testing
