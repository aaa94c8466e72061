#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"
#include "qa/QaFrameComposer.h"

namespace zovovazi {

class MacLaserOverlayWindowController;
class RecordingFolder;

inline constexpr std::string_view kDefaultRecordingBaseFolder = "/tmp/zovovazi_mac_frames";
// Frames one recording takes at most, about 50 minutes' worth: a recording nobody stops must not fill the
// disk (often memory, for /tmp) nor grow its list of times without end. Later frames are skipped, neither
// numbered nor timed, until the stop.
inline constexpr std::int64_t kMaxFramesPerRecording = 18000;

// What the recorder needs of the system.
struct FrameRecorderEnvironment {
    const Clock& clock;
    MainQueue& mainQueue;
    WorkQueues& workQueues;
    QaFrameComposer& composer;
    // Every recording goes into this folder or one below it; the application's is
    // kDefaultRecordingBaseFolder.
    std::string baseFolder;
    // The version and build shown in the caption.
    std::string marketingVersion;
    std::int64_t buildVersion = 0;
    // Tests lower it.
    std::int64_t maxFramesPerRecording = kMaxFramesPerRecording;
};

// Records what a QA run shows without screen capture: about six times a second a frame of the test stage
// and the laser overlay with a caption, written as a numbered JPEG into a folder, and on stop the frame
// times as JSON. Composing runs on the main thread; encoding and writing on a serial queue of its own, in
// frame order. Main thread only.
class MacQaFrameRecorder {
  public:
    static constexpr double kFrameIntervalSeconds = 0.166;
    static constexpr double kJpegQuality = 0.75;
    // Frames composed but not yet written. Each holds a whole frame's pixels, so a stalled disk must not
    // let them pile up: a frame beyond them is skipped, neither numbered nor timed.
    static constexpr std::size_t kMaxWaitingFrames = 30;

    explicit MacQaFrameRecorder(FrameRecorderEnvironment environment);
    ~MacQaFrameRecorder();
    MacQaFrameRecorder(const MacQaFrameRecorder&) = delete;
    MacQaFrameRecorder& operator=(const MacQaFrameRecorder&) = delete;

    const std::string& baseFolder() const { return environment_.baseFolder; }

    // Starts a recording into the folder the directory names inside the base (relative to it, or absolute
    // within it): stops a running one, empties the folder of the recording files of an earlier one (made
    // when missing), takes frame 0 at once and then one every kFrameIntervalSeconds, up to the environment's
    // maxFramesPerRecording. Returns the folder's
    // path; none, and nothing changes, when the directory lies outside the base.
    std::optional<std::string> start(std::string_view directory,
                                     std::weak_ptr<const MacLaserOverlayWindowController> overlay);
    // Ends the recording without waiting for it: the timestamps file is written after the frames still
    // queued, then the completion, when given, gets the number of frames taken on the main queue. A second
    // stop writes the same file and reports the same number; a stop before any start writes nothing and
    // reports 0.
    void stop(std::function<void(std::int64_t frames)> completion);
    // Composes the next frame and queues its encoding and writing.
    void captureSingleFrame();

    bool isRecording() const { return timer_.isActive(); }
    // The folder of the current or last recording; empty before the first start.
    const std::string& outputDir() const { return outputDir_; }
    std::int64_t frameIndex() const { return frameIndex_; }
    const std::vector<std::int64_t>& timestampsMs() const { return timestampsMs_; }

    // "MAC QA REC mm:ss.s  •  ZovovaziMac v<version> (Build <build>)" for the elapsed seconds.
    static std::string captionText(double elapsedSeconds, std::string_view marketingVersion,
                                   std::int64_t buildVersion);

  private:
    // The folder of one recording, opened on the I/O queue and read only there.
    struct FolderSlot {
        std::shared_ptr<const RecordingFolder> folder;
    };
    using Lifetime = std::shared_ptr<MacQaFrameRecorder*>;

    FrameRecorderEnvironment environment_;
    TaskHandle timer_;
    std::string outputDir_;
    std::int64_t frameIndex_ = 0;
    double startUptime_ = 0;
    std::vector<std::int64_t> timestampsMs_;
    std::weak_ptr<const MacLaserOverlayWindowController> overlayRef_;
    std::shared_ptr<SerialQueue> ioQueue_;
    std::shared_ptr<FolderSlot> folderSlot_;
    // Frames handed to the I/O queue and not yet written; the I/O queue counts them down.
    std::shared_ptr<std::atomic<std::size_t>> waitingFrames_ = std::make_shared<std::atomic<std::size_t>>(0);
    // The timer holds this weakly and does nothing once the recorder is gone.
    Lifetime lifetime_;
};

}  // namespace zovovazi
