#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/JpegEncoding.h"
#include "platform/WorkQueue.h"

namespace zovovazi {

// One display that can be captured, with its rectangle on the desktop in device pixels.
struct CaptureDisplay {
    std::uint32_t displayID = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One window of the desktop, and the application that owns it when that is known.
struct CaptureWindow {
    std::uint32_t windowID = 0;
    std::optional<std::string> owningBundleIdentifier;
};

// What can be captured now: the displays (the primary one first) and the desktop's windows.
struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;
};

// What a stream shows: one display, without the windows named here.
struct CaptureContentFilter {
    CaptureDisplay display;
    std::vector<std::uint32_t> excludedWindowIDs;
};

// The size of the frames a stream delivers, and how often it looks at the display at most.
struct CaptureStreamConfiguration {
    int width = 0;
    int height = 0;
    double minimumFrameInterval = 0.5;
};

// One look at the display. Complete frames carry a new picture at the configured size; idle frames say that
// nothing changed since the frame before and carry none.
struct CapturedFrame {
    enum class Status { complete, idle };
    Status status = Status::idle;
    std::shared_ptr<const BgrxImage> image;
};

// What a stream reports, on the queue it was given.
class CaptureStreamOutput {
  public:
    virtual ~CaptureStreamOutput() = default;
    // Asked before each look at the display: false holds the look back, and nothing is grabbed.
    virtual bool streamMayCaptureFrame() = 0;
    virtual void streamDidOutputFrame(const CapturedFrame& frame) = 0;
    // The stream ended by itself (the display went away or the connection to it failed); nothing follows.
    virtual void streamDidStopWithError() = 0;
};

// A running capture of one display.
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    // Starts delivering frames; the completion runs on the main queue with whether the capture started.
    virtual void startCapture(std::function<void(bool started)> completion) = 0;
    // Stops it; no output call begins once the completion (optional) runs on the main queue. Any thread.
    virtual void stopCapture(std::function<void()> completion) = 0;
};

// The screen capture of the system. Main thread.
class ScreenCaptureService {
  public:
    virtual ~ScreenCaptureService() = default;
    // The displays and windows; the completion runs on the main queue, with none when they cannot be read.
    virtual void getShareableContent(std::function<void(std::optional<ShareableContent>)> completion) = 0;
    // A stream of the filter's display at the configured size, not yet started, reporting to the output on
    // the serial queue; none when it cannot be made.
    virtual std::shared_ptr<CaptureStream> makeStream(const CaptureContentFilter& filter,
                                                      const CaptureStreamConfiguration& configuration,
                                                      std::shared_ptr<CaptureStreamOutput> output,
                                                      std::shared_ptr<SerialQueue> queue) = 0;
};

}  // namespace zovovazi
