#pragma once

#include <string>

#include "platform/MainQueue.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenList.h"
#include "platform/WorkQueue.h"

namespace zovovazi {

// The screen capture of an X11 desktop, on xcb connections of its own (no process-wide error handler).
// The displays are the screen list's, at their rectangles on the root window; the windows are the managed
// ones (_NET_CLIENT_LIST, else the root window's children), and those whose _NET_WM_PID is this process carry
// this program's bundle identifier. A stream looks at its display once per frame interval: while the output
// holds a look back or one of the filter's windows is viewable over the display, nothing is grabbed, and the
// next grab counts as a new picture; otherwise it grabs the display's rectangle (MIT-SHM where the server
// offers it), reports a grab equal to the one before as idle and scales every other to the configured size.
// X images never hold the pointer. Only 24- or 32-bit TrueColor root visuals are captured; a stream whose
// connection breaks stops with an error.
class X11ScreenCapture final : public ScreenCaptureService {
  public:
    // The display name as for xcb_connect; empty means $DISPLAY. Windows are read on the work queue.
    X11ScreenCapture(ScreenList& screens, MainQueue& mainQueue, WorkQueue& contentQueue,
                     std::string ownBundleIdentifier, std::string displayName = {});

    void getShareableContent(std::function<void(std::optional<ShareableContent>)> completion) override;
    std::shared_ptr<CaptureStream> makeStream(const CaptureContentFilter& filter,
                                              const CaptureStreamConfiguration& configuration,
                                              std::shared_ptr<CaptureStreamOutput> output,
                                              std::shared_ptr<SerialQueue> queue) override;

  private:
    ScreenList& screens_;
    MainQueue& mainQueue_;
    WorkQueue& contentQueue_;
    std::string ownBundleIdentifier_;
    std::string displayName_;
};

}  // namespace zovovazi
