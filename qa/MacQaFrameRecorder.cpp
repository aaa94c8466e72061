/*
 * Takes composed frames at a steady pace on the main thread and leaves all file work to one serial
 * queue. Starting queues the folder's preparation, stopping queues the timestamps, and frames go
 * in between, so the queue's order alone guarantees that the folder exists before the first frame
 * and the timestamps come last. Queued work holds its own shared references to the folder slot and
 * the waiting counter and never touches the recorder, which may be gone by then.
 */
#include "qa/MacQaFrameRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "qa/RecordingFolder.h"

namespace zovovazi {

namespace {

constexpr const char* kIoQueueLabel = "net.zovovazi.mac.qarecorder.io";
constexpr int kPrettyIndent = 2;
constexpr std::int64_t kTenthsPerMinute = 600;

}  // namespace

MacQaFrameRecorder::MacQaFrameRecorder(FrameRecorderEnvironment environment)
    : environment_(std::move(environment)),
      ioQueue_(environment_.workQueues.makeSerialQueue(kIoQueueLabel, QualityOfService::utility)),
      lifetime_(std::make_shared<MacQaFrameRecorder*>(this)) {}

MacQaFrameRecorder::~MacQaFrameRecorder() {
    timer_.cancel();
}

std::optional<std::string> MacQaFrameRecorder::start(
    std::string_view directory, std::weak_ptr<const MacLaserOverlayWindowController> overlay) {
    std::optional<std::vector<std::string>> subfolders =
        resolveRecordingSubfolders(environment_.baseFolder, directory);
    if (!subfolders) {
        return std::nullopt;
    }
    // Comes after the directory check, so a refused directory leaves a running recording alone.
    // The old timestamps are queued ahead of the new folder's preparation, which matters when both
    // recordings use the same folder.
    stop({});

    // The folder is made ready on the I/O queue, ahead of the frames that go there.
    auto slot = std::make_shared<FolderSlot>();
    ioQueue_->async([slot, base = environment_.baseFolder, subfolders = *subfolders] {
        slot->folder = RecordingFolder::prepare(base, subfolders);
    });
    folderSlot_ = std::move(slot);
    outputDir_ = joinRecordingFolderPath(environment_.baseFolder, *subfolders);
    frameIndex_ = 0;
    timestampsMs_.clear();
    startUptime_ = environment_.clock.uptime();
    overlayRef_ = std::move(overlay);

    captureSingleFrame();
    const std::weak_ptr<MacQaFrameRecorder*> weak = lifetime_;
    timer_ = environment_.mainQueue.scheduleRepeating(kFrameIntervalSeconds, 0, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->captureSingleFrame();
        }
    });
    return outputDir_;
}

void MacQaFrameRecorder::stop(std::function<void(std::int64_t frames)> completion) {
    timer_.cancel();
    timer_ = {};
    // Behind every frame still queued: the timestamps, then the report.
    ioQueue_->async([slot = folderSlot_, timestamps = nlohmann::json(timestampsMs_), frames = frameIndex_,
                     &mainQueue = environment_.mainQueue, completion = std::move(completion)]() mutable {
        if (slot && slot->folder) {
            const std::string text = timestamps.dump(kPrettyIndent);
            slot->folder->writeFile(
                std::string(kRecordingTimestampsFileName),
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
        if (completion) {
            mainQueue.post([completion = std::move(completion), frames] { completion(frames); });
        }
    });
}

void MacQaFrameRecorder::captureSingleFrame() {
    if (outputDir_.empty() || frameIndex_ >= environment_.maxFramesPerRecording ||
        waitingFrames_->load() >= kMaxWaitingFrames) {
        return;
    }
    const double elapsed = std::max(0.0, environment_.clock.uptime() - startUptime_);
    const std::shared_ptr<const MacLaserOverlayWindowController> overlay = overlayRef_.lock();
    // A frame that could not be composed uses up no number, so file numbers stay without gaps and
    // entry n of the timestamps belongs to frame n.
    std::optional<BgrxImage> image = environment_.composer.composeFrame(
        overlay.get(), captionText(elapsed, environment_.marketingVersion, environment_.buildVersion));
    if (!image) {
        return;
    }
    const std::int64_t index = frameIndex_++;
    timestampsMs_.push_back(std::llround(elapsed * 1000));

    // Raised before the task is queued; otherwise the task could count down first and wrap the
    // unsigned counter.
    ++*waitingFrames_;
    ioQueue_->async([image = std::move(*image), index, slot = folderSlot_, waiting = waitingFrames_] {
        if (slot->folder) {
            if (const std::optional<Bytes> jpeg = encodeResizedJPEG(image, image.width, kJpegQuality)) {
                slot->folder->writeFile(recordingFrameFileName(index), *jpeg);
            }
        }
        // Reached even when the folder is missing or the encoding fails, or such frames would fill
        // the limit and end the capturing.
        --*waiting;
    });
}

std::string MacQaFrameRecorder::captionText(double elapsedSeconds, std::string_view marketingVersion,
                                            std::int64_t buildVersion) {
    // Split from whole tenths, so that a time that rounds up to a full minute shows as that minute.
    const std::int64_t tenths = std::llround(std::max(0.0, elapsedSeconds) * 10);
    // For example, 59.96 seconds round to 600 tenths, which are 1 minute and 0 seconds, shown as
    // 01:00.0 and not 00:60.0.
    const std::int64_t minutes = tenths / kTenthsPerMinute;
    const double seconds = static_cast<double>(tenths % kTenthsPerMinute) / 10;
    char clock[48];
    std::snprintf(clock, sizeof clock, "%02lld:%04.1f", static_cast<long long>(minutes), seconds);
    return "MAC QA REC " + std::string(clock) + "  \u2022  ZovovaziMac v" + std::string(marketingVersion) +
           " (Build " + std::to_string(buildVersion) + ")";
}

}  // namespace zovovazi
