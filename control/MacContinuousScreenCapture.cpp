/*
 * Turns a stream's screen frames into pairs of JPEGs at a limited rate. The stream's output
 * answers whether a frame may be taken and passes each frame with its generation to handleFrame,
 * which either encodes it at once or holds the newest image for a delayed encode. The throttle's
 * fields have no lock, so the code that touches them must run on the sample queue; the laser and
 * overlay fields are shared with the main thread under laserLock.
 */
#include "control/MacContinuousScreenCapture.h"

#include <algorithm>

namespace zovovazi {

namespace {

// The laser has the screen for this long after each packet.
constexpr double kLaserQuietSeconds = 0.4;
// At most one encode per this interval; a frame within it waits for the trailing encode.
constexpr double kMinimumEncodeInterval = 0.45;
constexpr double kTrailingEncodeMargin = 0.02;
constexpr double kMinimumTrailingEncodeDelay = 0.05;

constexpr int kStandardPreviewWidth = 960;
constexpr double kStandardPreviewQuality = 0.68;
constexpr double kLargePreviewQuality = 0.78;
constexpr int kBleImageWidth = 512;
constexpr double kBleImageQuality = 0.5;

class StreamOutput final : public CaptureStreamOutput {
  public:
    // Holds the capture weakly, so a stream that outlives it does not keep it alive: the gate then
    // answers no, and frames and stop reports are dropped.
    StreamOutput(std::weak_ptr<MacContinuousScreenCapture> capture, std::uint64_t generation)
        : capture_(std::move(capture)), generation_(generation) {}

    bool streamMayCaptureFrame() override {
        const auto capture = capture_.lock();
        return capture && capture->isFrameGateOpen();
    }
    void streamDidOutputFrame(const CapturedFrame& frame) override {
        if (const auto capture = capture_.lock()) {
            capture->handleFrame(frame, generation_);
        }
    }
    void streamDidStopWithError() override {
        if (const auto capture = capture_.lock(); capture && capture->onStreamStopped) {
            capture->onStreamStopped(generation_);
        }
    }

  private:
    std::weak_ptr<MacContinuousScreenCapture> capture_;
    std::uint64_t generation_;
};

}  // namespace

MacContinuousScreenCapture::MacContinuousScreenCapture(WorkQueues& workQueues, const Clock& clock,
                                                       JpegEncoder encoder)
    : sampleQueue(workQueues.makeSerialQueue(kScreenStreamQueueLabel, QualityOfService::utility)),
      clock_(clock),
      encoder_(std::move(encoder)) {}

std::shared_ptr<CaptureStreamOutput> MacContinuousScreenCapture::makeStreamOutput(std::uint64_t generation) {
    // weak_from_this needs the capture to be owned by a shared_ptr already; otherwise the output
    // gets an empty pointer and its gate stays closed.
    return std::make_shared<StreamOutput>(weak_from_this(), generation);
}

void MacContinuousScreenCapture::resetState() {
    {
        std::lock_guard lock(laserLock);
        lastLaserActivityCFAbsTime = 0;
    }
    sampleQueue->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            // Zero lies far more than 0.45 s before any real absolute time, so the next complete
            // frame is encoded without waiting.
            self->lastEncodeTime_ = 0;
            self->latestPendingImage_.reset();
            self->isTrailingEncodeScheduled_ = false;
        }
    });
}

bool MacContinuousScreenCapture::isFrameGateOpen() {
    const double now = clock_.absoluteTime();
    std::lock_guard lock(laserLock);
    // laserLock is not recursive, so no caller may hold it here.
    return !isOverlayAnimating && now - lastLaserActivityCFAbsTime >= kLaserQuietSeconds;
}

void MacContinuousScreenCapture::handleFrame(const CapturedFrame& frame, std::uint64_t generation) {
    if (frame.status != CapturedFrame::Status::complete || !frame.image) {
        // Nothing changed on the screen. A frame that the gate held back at its trailing encode is still
        // the newest picture, and the gate is open now.
        if (latestPendingImage_ && !isTrailingEncodeScheduled_) {
            runTrailingEncode();
        }
        return;
    }
    const double now = clock_.absoluteTime();
    const double since = now - lastEncodeTime_;
    if (since >= kMinimumEncodeInterval) {
        // Set before encoding, so a failed encode uses up the interval too.
        lastEncodeTime_ = now;
        // A held image is older than this frame; delivering it later would step the picture back.
        latestPendingImage_.reset();
        encodeAndDeliver(*frame.image, generation);
        return;
    }
    latestPendingImage_ = frame.image;
    // Stored with each held image, so the delayed encode reports the stream the image came from.
    pendingGeneration_ = generation;
    if (!isTrailingEncodeScheduled_) {
        isTrailingEncodeScheduled_ = true;
        // A frame 0.30 s after the last encode waits 0.45 - 0.30 + 0.02 = 0.17 s; one after 0.44 s
        // would wait 0.03 s and is raised to 0.05 s.
        const double delay = std::max(kMinimumEncodeInterval - since + kTrailingEncodeMargin, kMinimumTrailingEncodeDelay);
        sampleQueue->asyncAfter(delay, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->runTrailingEncode();
            }
        });
    }
}

void MacContinuousScreenCapture::runTrailingEncode() {
    isTrailingEncodeScheduled_ = false;
    // A closed gate leaves the image held: a later complete frame replaces it, or an unchanged one
    // brings the encode back here.
    if (!latestPendingImage_ || !isFrameGateOpen()) {
        return;
    }
    const std::shared_ptr<const BgrxImage> image = std::move(latestPendingImage_);
    latestPendingImage_.reset();
    lastEncodeTime_ = clock_.absoluteTime();
    encodeAndDeliver(*image, pendingGeneration_);
}

void MacContinuousScreenCapture::encodeAndDeliver(const BgrxImage& image, std::uint64_t generation) {
    int width = 0;
    {
        // The width is copied so that the slow encoding runs without the lock, which the main
        // thread also takes.
        std::lock_guard lock(laserLock);
        width = encodeTargetWidth;
    }
    const double quality = width <= kStandardPreviewWidth ? kStandardPreviewQuality : kLargePreviewQuality;
    std::optional<Bytes> preview = encoder_(image, width, quality);
    if (!preview) {
        return;
    }
    std::optional<Bytes> small = encoder_(image, kBleImageWidth, kBleImageQuality);
    if (!small) {
        return;
    }
    if (onEncodedFrames) {
        onEncodedFrames(std::move(*preview), std::move(*small), generation);
    }
}

}  // namespace zovovazi
