#pragma once

#include <optional>
#include <string>

#include "platform/JpegEncoding.h"

namespace zovovazi {

class MacLaserOverlayWindowController;

// Draws the frames of a QA recording. Main thread only.
class QaFrameComposer {
  public:
    static constexpr int kFrameWidth = 960;
    static constexpr int kFrameHeight = 600;

    virtual ~QaFrameComposer() = default;

    // One kFrameWidth x kFrameHeight frame: the stage of the visible test presentation (a dark background
    // without one), the overlay's scene while its window is visible (none: no overlay), and the caption
    // plate with the text. None when no image can be made.
    virtual std::optional<BgrxImage> composeFrame(const MacLaserOverlayWindowController* overlay,
                                                  const std::string& caption) = 0;
};

}  // namespace zovovazi
