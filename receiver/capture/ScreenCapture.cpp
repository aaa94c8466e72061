/*
 * Keeps one live screen stream running and hands its encoded frames to the preview caches and the
 * Bluetooth image transfer. A start runs in steps through asynchronous callbacks:
 * ensureContinuousScreenStream builds a request, setUpScreenStream makes a filter and a stream
 * from the shareable content, and finishScreenStreamSetUp stores the stream as active. The steps
 * share capture.captureGeneration, which a start or a stop raises, so that a callback or frame
 * with an older number is turned away. isStartingScreenStream stays set between the steps to keep
 * a second start from overlapping the first.
 */
#include <algorithm>

#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr int kMinimumCaptureWidth = 960;
constexpr int kMaximumCaptureWidth = 1600;
constexpr double kStreamFrameInterval = 0.5;
// Truncation could bring the height of an extremely flat display down to 0, so this is the floor.
constexpr int kMinimumStreamHeight = 2;
// A frame brings a Bluetooth push when the last one is at least this old.
constexpr double kBLEImagePushIntervalSeconds = 2.2;

constexpr const char* kCaptureActiveStatus = "Active (Live Stream)";
constexpr const char* kCaptureStandbyStatus = "Standby (Starts on Phone Connect)";
constexpr const char* kCaptureOffStatus = "Off (Enable in menu for iPhone slide mirror)";
constexpr const char* kCaptureGrantStatus = "⚠️ Grant Screen Capture in Settings";

// 800 becomes 960, 2000 becomes 1600, and 1280 stays.
int clampedCaptureWidth(int width) {
    return std::clamp(width, kMinimumCaptureWidth, kMaximumCaptureWidth);
}

// Stopping a stream may wait for its queue, so it never runs on the main thread.
void stopInBackground(WorkQueues& queues, std::shared_ptr<CaptureStream> stream) {
    // The task owns the stream, which therefore lives until stopCapture is called even if the
    // caller held the last other pointer.
    queues.global(QualityOfService::utility).async([stream = std::move(stream)] { stream->stopCapture({}); });
}

// The requested display, else the main one, else the first; none when there is no display.
const CaptureDisplay* chooseDisplay(const std::vector<CaptureDisplay>& displays, std::uint32_t requested,
                                    std::uint32_t mainDisplayID) {
    // The order of the list is the order of preference. The result points into displays and is
    // valid only as long as that vector is.
    for (const std::uint32_t wanted : {requested, mainDisplayID}) {
        const auto match = std::ranges::find(displays, wanted, &CaptureDisplay::displayID);
        if (match != displays.end()) {
            return &*match;
        }
    }
    return displays.empty() ? nullptr : &displays.front();
}

}  // namespace

// The call must stay qualified: inside the class the bare name would find this member and not the
// namespace's function.
std::optional<Bytes> MacBluetoothReceiver::encodeResizedJPEG(const BgrxImage& image, int targetWidth,
                                                            double quality) {
    return zovovazi::encodeResizedJPEG(image, targetWidth, quality);
}

// Can be called repeatedly: a running stream with the same display and width is left alone, and
// one that differs is stopped and replaced.
void MacBluetoothReceiver::ensureContinuousScreenStream(std::optional<std::uint32_t> targetDisplayID,
                                                        bool allowPermissionPrompt) {
    if (!published_.isReceiverEnabled || isMacLockedOrInactive()) {
        return;
    }
    // Only a caller that allows the prompt gets past this point without access.
    if (!allowPermissionPrompt && !services_.permissions.hasScreenCaptureAccess()) {
        stopContinuousScreenStream(true);
        setScreenRecordingPermission(false, false);
        setScreenCaptureStatus(kCaptureOffStatus, false);
        return;
    }
    const std::uint32_t displayID = targetDisplayID ? *targetDisplayID : laserOverlay_->currentTargetDisplayID();
    const int width = clampedCaptureWidth(capture.desiredCaptureWidth);
    // Both widths are clamped ones, so a desired width of 2000 matches a running stream of 1600
    // and causes no restart.
    if (capture.activeScreenStream) {
        if (capture.lastCapturedDisplayID == displayID && capture.lastCapturedWidth == width) {
            return;
        }
        if (capture.isStartingScreenStream) {
            return;
        }
        // The status text is left as it is, because a new stream follows at once.
        stopContinuousScreenStream(false);
    } else if (capture.isStartingScreenStream) {
        return;
    }

    // Set before anything is posted, so that calls arriving during the set-up return early. Every
    // way out of the later steps has to clear it.
    capture.isStartingScreenStream = true;
    // The request takes the number after the increment. When a running stream is replaced at
    // generation 7, the stop makes it 8 and this request carries 9.
    ScreenStreamRequest request{
        .displayID = displayID,
        .width = width,
        .overlayWindowIDs = laserOverlay_->prepareOverlayWindowIDsForExclusion(),
        .ownBundleIdentifier = ownBundleIdentifier(services_.bundleInfo),
        .generation = ++capture.captureGeneration,
    };
    // Only weak references wait in the queue and in the content query, so a pending start does not
    // keep the receiver alive.
    services_.mainQueue.post([weak = weak_from_this(), request = std::move(request)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->services_.screenCapture.getShareableContent(
            [weak, request](std::optional<ShareableContent> content) {
                if (const auto self = weak.lock()) {
                    self->setUpScreenStream(request, std::move(content));
                }
            });
    });
}

void MacBluetoothReceiver::setUpScreenStream(const ScreenStreamRequest& request,
                                             std::optional<ShareableContent> content) {
    // A stop or another start came in the meantime: it wins.
    if (request.generation != capture.captureGeneration) {
        // A stop leaves the flag set during a start, so the overtaken step clears it; otherwise
        // ensureContinuousScreenStream would go on returning early.
        capture.isStartingScreenStream = false;
        return;
    }
    if (!content) {
        failScreenStreamSetUp();
        return;
    }
    // Asked again, since the receiver may have been disabled or the Mac locked while the content
    // was being fetched.
    if (!published_.isReceiverEnabled || isMacLockedOrInactive()) {
        capture.isStartingScreenStream = false;
        return;
    }
    const CaptureDisplay* display = chooseDisplay(content->displays, request.displayID, services_.screens.mainDisplayID());
    if (display == nullptr) {
        capture.isStartingScreenStream = false;
        return;
    }

    // The application's own windows and the overlay's, in the content's order; an overlay window that the
    // content does not list (one that is not mapped now) is left out by its number all the same.
    CaptureContentFilter filter{*display, {}};
    for (const CaptureWindow& window : content->windows) {
        if (window.owningBundleIdentifier == request.ownBundleIdentifier ||
            request.overlayWindowIDs.contains(window.windowID)) {
            filter.excludedWindowIDs.push_back(window.windowID);
        }
    }
    // With own window 5 and overlay window 8 listed, and overlay window 12 not listed, the filter
    // ends up with 5, 8 and 12, each once.
    for (const std::uint32_t overlayWindow : request.overlayWindowIDs) {
        if (std::ranges::find(filter.excludedWindowIDs, overlayWindow) == filter.excludedWindowIDs.end()) {
            filter.excludedWindowIDs.push_back(overlayWindow);
        }
    }
    // Keeps the display's proportions: a width of 1280 on a 1920 by 1080 display gives a height of
    // 720. The lower bound of 1 prevents a division by zero.
    const double height = static_cast<double>(request.width) * display->height / std::max(display->width, 1);
    const CaptureStreamConfiguration configuration{
        .width = request.width,
        .height = std::max(kMinimumStreamHeight, static_cast<int>(height)),
        .minimumFrameInterval = kStreamFrameInterval,
    };
    {
        // The width is in place before the stream exists, and the braces release laserLock before
        // resetState is called.
        std::lock_guard lock(continuousCapture_->laserLock);
        continuousCapture_->encodeTargetWidth = clampedCaptureWidth(request.width);
    }
    continuousCapture_->resetState();

    const std::shared_ptr<CaptureStream> stream =
        services_.screenCapture.makeStream(filter, configuration, continuousCapture_->makeStreamOutput(request.generation),
                                           continuousCapture_->sampleQueue);
    if (!stream) {
        failScreenStreamSetUp();
        return;
    }
    // Copied because display points into content, which may be gone when the start callback runs.
    const std::uint32_t displayID = display->displayID;
    // Until finishScreenStreamSetUp stores it, the stream has no owner in the receiver, so the
    // callback holds it.
    stream->startCapture([weak = weak_from_this(), request, stream, displayID](bool started) {
        if (const auto self = weak.lock()) {
            self->finishScreenStreamSetUp(request, stream, displayID, started);
        } else {
            stream->stopCapture({});
        }
    });
}

void MacBluetoothReceiver::finishScreenStreamSetUp(const ScreenStreamRequest& request,
                                                   const std::shared_ptr<CaptureStream>& stream,
                                                   std::uint32_t displayID, bool started) {
    // A stop during the start found no active stream to end, so the stream that has now started is
    // stopped here.
    if (request.generation != capture.captureGeneration) {
        stopInBackground(services_.workQueues, stream);
        capture.isStartingScreenStream = false;
        return;
    }
    if (!started) {
        failScreenStreamSetUp();
        return;
    }
    // From here on handleEncodedFrames accepts this stream's frames, as it requires an active
    // stream as well as the current generation.
    capture.activeScreenStream = stream;
    capture.lastCapturedDisplayID = displayID;
    capture.lastCapturedWidth = request.width;
    setScreenRecordingPermission(true, false);
    setScreenCaptureStatus(kCaptureActiveStatus, false);
    capture.isStartingScreenStream = false;
}

// The permission and status text change only if access is missing; after another failure they
// stay, and a later call may start again.
void MacBluetoothReceiver::failScreenStreamSetUp() {
    capture.activeScreenStream.reset();
    capture.lastCapturedDisplayID = 0;
    if (!services_.permissions.hasScreenCaptureAccess()) {
        setScreenRecordingPermission(false, false);
        setScreenCaptureStatus(kCaptureGrantStatus, false);
    }
    capture.isStartingScreenStream = false;
}

void MacBluetoothReceiver::stopContinuousScreenStream(bool updateStatusText) {
    // Raised even without an active stream, so that a start still under way is overtaken too.
    ++capture.captureGeneration;
    if (capture.activeScreenStream) {
        std::shared_ptr<CaptureStream> stream = std::move(capture.activeScreenStream);
        capture.activeScreenStream.reset();
        capture.lastCapturedDisplayID = 0;
        continuousCapture_->resetState();
        stopInBackground(services_.workQueues, std::move(stream));
    }
    if (updateStatusText && published_.isReceiverEnabled) {
        setScreenCaptureStatus(
            services_.permissions.hasScreenCaptureAccess() ? kCaptureStandbyStatus : kCaptureOffStatus, false);
    }
}

// Stores a frame's two encodings, the larger path for HTTP and the other for Bluetooth, then
// decides whether the frame also brings a push.
void MacBluetoothReceiver::handleEncodedFrames(Bytes previewJpeg, Bytes bleJpeg, std::uint64_t generation) {
    // Frames of an overtaken or ended stream, or that arrive while nothing may be captured, are late.
    if (generation != capture.captureGeneration || !capture.activeScreenStream || !published_.isReceiverEnabled ||
        isMacLockedOrInactive()) {
        return;
    }
    if (isTestDeckVisible()) {
        // The visible test presentation stands in for the screen: the frames are dropped, and its stage
        // fills a preview that is still empty.
        if (capture.cachedSlideJPEG.empty()) {
            cacheTestDeckSlideImage();
        }
    } else {
        capture.cachedSlideJPEG = std::move(previewJpeg);
        capture.cachedBLESlideJPEG = std::move(bleJpeg);
    }
    // A frame that arrived shows that capture is permitted.
    setScreenRecordingPermission(true, false);
    setScreenCaptureStatus(kCaptureActiveStatus, false);

    const double now = services_.clock.uptime();
    // With the last push at 10.0, a frame at 12.0 is too early and one at 12.5 is pushed. A
    // pending retransmit skips this interval, but not the HTTP hold.
    if (now - capture.lastHTTPPreviewServedTime > kHTTPPreviewHoldSeconds &&
        (capture.hasPendingBLERetransmit || now - capture.lastBLEImagePushTime >= kBLEImagePushIntervalSeconds)) {
        // Cleared before the call, because queueBLEImageTransfer sets it again when a young
        // transfer is still running; clearing it afterwards would lose that image.
        capture.hasPendingBLERetransmit = false;
        queueBLEImageTransfer();
    }
}

void MacBluetoothReceiver::handleStreamStopped(std::uint64_t generation) {
    // The late end of a replaced stream must not clear its successor.
    if (generation != capture.captureGeneration) {
        return;
    }
    capture.activeScreenStream.reset();
    capture.lastCapturedDisplayID = 0;
}

// Takes no picture of its own: it makes sure the stream runs, and a push sends the image cached
// from an earlier frame.
void MacBluetoothReceiver::captureLatestSlideSnapshot(bool pushOverBLE, bool allowPermissionPrompt) {
    if (!published_.isReceiverEnabled) {
        return;
    }
    if (isMacLockedOrInactive()) {
        stopContinuousScreenStream(true);
        laserOverlay_->forceHideAllForLockScreen();
        return;
    }
    if (!allowPermissionPrompt && !services_.permissions.hasScreenCaptureAccess()) {
        stopContinuousScreenStream(true);
        setScreenRecordingPermission(false, false);
        setScreenCaptureStatus(kCaptureOffStatus, false);
        return;
    }
    const std::uint32_t displayID = laserOverlay_->currentTargetDisplayID();
    if (!pushOverBLE) {
        ensureContinuousScreenStream(displayID, allowPermissionPrompt);
        return;
    }
    // Set before the stream is started, so that with no image cached yet the first frame is pushed
    // without waiting for the interval.
    if (services_.clock.uptime() - capture.lastHTTPPreviewServedTime > kHTTPPreviewHoldSeconds) {
        capture.hasPendingBLERetransmit = true;
    }
    ensureContinuousScreenStream(displayID, allowPermissionPrompt);
    // The pending flag stays set here for handleEncodedFrames to act on.
    if (capture.cachedBLESlideJPEG.empty()) {
        return;
    }
    if (services_.clock.uptime() - capture.lastHTTPPreviewServedTime > kHTTPPreviewHoldSeconds) {
        capture.hasPendingBLERetransmit = false;
        queueBLEImageTransfer();
    }
}

}  // namespace zovovazi
