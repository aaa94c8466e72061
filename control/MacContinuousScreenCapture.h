#pragma once

#include <functional>
#include <mutex>

#include "platform/Bytes.h"

namespace zovovazi {

// The continuous screen capture: a stream of the presentation display, encoded into the slide images that
// phones pull over HTTP and Bluetooth controllers receive.
class MacContinuousScreenCapture {
  public:
    // Guards the two laser fields, which the main thread writes and the capture queue reads.
    std::mutex laserLock;
    double lastLaserActivityCFAbsTime = 0;
    bool isOverlayAnimating = false;

    // A new frame was encoded: the preview JPEG and the small Bluetooth JPEG.
    std::function<void(Bytes previewJpeg, Bytes bleJpeg)> onEncodedFrames;
    // The stream stopped on its own (the system ended it or it failed).
    std::function<void()> onStreamStopped;
};

}  // namespace zovovazi
