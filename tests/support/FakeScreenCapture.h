#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/ScreenCapture.h"

namespace zovovazi::testing {

// A stream driven by the test, which plays its queue: each tick() is one look at the display, asked of the
// output's gate first, as the platform's stream does.
class FakeCaptureStream final : public CaptureStream {
  public:
    FakeCaptureStream(MainQueue& mainQueue, CaptureContentFilter filter, CaptureStreamConfiguration configuration,
                      std::shared_ptr<CaptureStreamOutput> output)
        : filter(std::move(filter)), configuration(configuration), output(std::move(output)), mainQueue_(mainQueue) {}

    void startCapture(std::function<void(bool)> completion) override {
        startRequested = true;
        pendingStart_ = std::move(completion);
        if (startsAtOnce) {
            completeStart(startSucceeds);
        }
    }
    void stopCapture(std::function<void()> completion) override {
        stopped = true;
        if (completion) {
            mainQueue_.post(std::move(completion));
        }
    }

    // Lets a start that waits complete; its completion runs on the main queue.
    void completeStart(bool started) {
        if (pendingStart_) {
            mainQueue_.post([completion = std::exchange(pendingStart_, {}), started] { completion(started); });
        }
    }
    // One look: false when the gate held it back (or the stream is stopped), else the frame went out.
    bool tick(const CapturedFrame& frame) {
        if (stopped || !output->streamMayCaptureFrame()) {
            return false;
        }
        output->streamDidOutputFrame(frame);
        return true;
    }
    bool tickWith(std::shared_ptr<const BgrxImage> image) {
        return tick(CapturedFrame{CapturedFrame::Status::complete, std::move(image)});
    }
    bool tickIdle() { return tick(CapturedFrame{CapturedFrame::Status::idle, nullptr}); }
    // The stream ends by itself.
    void failWithError() { output->streamDidStopWithError(); }

    const CaptureContentFilter filter;
    const CaptureStreamConfiguration configuration;
    const std::shared_ptr<CaptureStreamOutput> output;
    bool startsAtOnce = true;
    bool startSucceeds = true;
    bool startRequested = false;
    bool stopped = false;

  private:
    MainQueue& mainQueue_;
    std::function<void(bool)> pendingStart_;
};

// The capture service of a test: the content it reports, whether streams can be made and start, and every
// stream made.
class FakeScreenCapture final : public ScreenCaptureService {
  public:
    explicit FakeScreenCapture(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

    void getShareableContent(std::function<void(std::optional<ShareableContent>)> completion) override {
        ++contentQueries;
        mainQueue_.post([completion = std::move(completion), content = content] { completion(content); });
    }
    std::shared_ptr<CaptureStream> makeStream(const CaptureContentFilter& filter,
                                              const CaptureStreamConfiguration& configuration,
                                              std::shared_ptr<CaptureStreamOutput> output,
                                              std::shared_ptr<SerialQueue>) override {
        if (makeStreamFails) {
            return nullptr;
        }
        auto stream = std::make_shared<FakeCaptureStream>(mainQueue_, filter, configuration, std::move(output));
        stream->startsAtOnce = startsAtOnce;
        stream->startSucceeds = startSucceeds;
        streams.push_back(stream);
        return stream;
    }

    FakeCaptureStream& latest() { return *streams.back(); }

    // None: the content cannot be read.
    std::optional<ShareableContent> content = ShareableContent{{CaptureDisplay{1, 0, 0, 1920, 1080}}, {}};
    bool makeStreamFails = false;
    // How the streams made from now on start: at once (or after completeStart()), and whether they do.
    bool startsAtOnce = true;
    bool startSucceeds = true;
    int contentQueries = 0;
    std::vector<std::shared_ptr<FakeCaptureStream>> streams;

  private:
    MainQueue& mainQueue_;
};

}  // namespace zovovazi::testing
