#pragma once

#include <QImage>

#include "qa/QaFrameComposer.h"

namespace zovovazi {

// Draws a recording's frames with Qt into images it keeps between frames: the test stage through the
// presentation's own drawing at the design size, the overlay's scene through the overlay window's painting
// function at its stage size scaled to the frame, and the caption. Main thread only.
class QtQaFrameComposer final : public QaFrameComposer {
  public:
    std::optional<BgrxImage> composeFrame(const MacLaserOverlayWindowController* overlay,
                                          const std::string& caption) override;

  private:
    // Paints the scene into the transparent overlay layer; false when there is nothing to show.
    bool paintOverlayLayer(const MacLaserOverlayWindowController& overlay);

    QImage frame_;
    QImage overlayLayer_;
};

}  // namespace zovovazi
