#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/JpegEncoding.h"
#include "platform/ScreenCapture.h"
#include "platform/WorkQueue.h"

namespace zovovazi {

// The label of the queue that frames and their encoding run on.
inline constexpr const char* kScreenStreamQueueLabel = "net.zovovazi.mac.screenstream";

// Turns an image into a JPEG of the width (its height in proportion) at the quality; none when it fails.
using JpegEncoder = std::function<std::optional<Bytes>(const BgrxImage& image, int targetWidth, double quality)>;

// The continuous screen capture's frame handling: it holds frames back while the laser pointer moves or the
// overlay shows anything, encodes at most one frame per 0.45 s (the newest skipped one follows a little
// later), and encodes each accepted frame twice: the preview JPEG that phones pull over HTTP and the small
// JPEG that Bluetooth controllers receive. It is the output of every stream the receiver starts; each
// stream's output carries the generation the receiver gave it, and so do the frames it produces.
class MacContinuousScreenCapture : public std::enable_shared_from_this<MacContinuousScreenCapture> {
  public:
    MacContinuousScreenCapture(WorkQueues& workQueues, const Clock& clock, JpegEncoder encoder);

    // Frames, throttling and encoding run here.
    const std::shared_ptr<SerialQueue> sampleQueue;

    // Guards the three fields below, which the main thread writes and the sample queue reads.
    std::mutex laserLock;
    double lastLaserActivityCFAbsTime = 0;  // absolute time of the last laser packet
    bool isOverlayAnimating = false;
    int encodeTargetWidth = 960;  // width of the preview JPEG

    // A frame was encoded: the preview JPEG, the small Bluetooth JPEG and the generation of its stream.
    // Called on the sample queue.
    std::function<void(Bytes previewJpeg, Bytes bleJpeg, std::uint64_t generation)> onEncodedFrames;
    // The stream of that generation stopped on its own. Called on the sample queue.
    std::function<void(std::uint64_t generation)> onStreamStopped;

    // The output to give the stream of that generation.
    std::shared_ptr<CaptureStreamOutput> makeStreamOutput(std::uint64_t generation);

    // Main thread, before a stream starts and when it stops: forgets the last laser time and, on the sample
    // queue, the throttle's state and any held frame. The overlay's report stands: it only tells changes.
    void resetState();

    // Sample queue. Whether a look at the screen may be taken now: the overlay shows nothing and the last
    // laser packet is at least 0.4 s old.
    bool isFrameGateOpen();
    // One frame of the stream of that generation, after its look was let through.
    void handleFrame(const CapturedFrame& frame, std::uint64_t generation);
    // Encodes the image twice and hands both JPEGs on; nothing when either encode fails.
    void encodeAndDeliver(const BgrxImage& image, std::uint64_t generation);

  private:
    void runTrailingEncode();

    const Clock& clock_;
    const JpegEncoder encoder_;

    // Sample queue only.
    double lastEncodeTime_ = 0;  // absolute time
    std::shared_ptr<const BgrxImage> latestPendingImage_;
    std::uint64_t pendingGeneration_ = 0;
    bool isTrailingEncodeScheduled_ = false;
};

}  // namespace zovovazi
