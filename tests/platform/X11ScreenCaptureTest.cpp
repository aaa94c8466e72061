/*
 * Captures real pixels from a virtual X server and follows them through the capture service, its
 * stream and the encoder to JPEG previews, which are decoded again to compare colours. Time and
 * queues are driven by hand: work goes on when run() drains the queues, and nextLook() first moves
 * the clock by one frame interval. A test paints windows through its own connection, starts a
 * stream, then counts the entries in `previews` and `stops` after each look. Those counts tell
 * whether a look gave a new picture, was idle, was held back or ended the stream.
 */
#include "platform/linux/X11ScreenCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "control/MacContinuousScreenCapture.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ManualWorkQueues.h"
#include "tests/support/TestImages.h"
#include "tests/support/XvfbServer.h"

// Xlib last: its macros would rename identifiers of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zovovazi::testing {
namespace {

constexpr std::uint32_t kGreen = 0x00C000;
constexpr std::uint32_t kRed = 0xE00000;
constexpr const char* kOwnBundle = "net.zovovazi.mac";

// A client of the test's display that puts plain windows of one colour on it; the server paints them.
class ColourWindows {
  public:
    // XOpenDisplay gives null when it can't connect, so a test has to check isConnected() before
    // it shows a window.
    explicit ColourWindows(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {}
    ~ColourWindows() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    ColourWindows(const ColourWindows&) = delete;
    ColourWindows& operator=(const ColourWindows&) = delete;

    bool isConnected() const { return display_ != nullptr; }

    // A mapped window of the colour, owned by the process.
    Window show(int x, int y, int width, int height, std::uint32_t color, long pid) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = color;
        // Override-redirect keeps a window manager from placing or framing the window, so it stays
        // at exactly the given coordinates.
        attributes.override_redirect = True;
        const Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        // Xlib takes property data of format 32 as an array of long, even where long has 64 bits.
        // A 32-bit variable here would make it read past the value.
        const unsigned long process = static_cast<unsigned long>(pid);
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&process), 1);
        XMapRaised(display_, window);
        // The stream looks through another connection. Without this round trip it could grab the
        // screen before the server has mapped the window.
        XSync(display_, False);
        return window;
    }
    void hide(Window window) {
        XUnmapWindow(display_, window);
        XSync(display_, False);
    }

  private:
    Display* display_;
};

class X11ScreenCaptureTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests may use the server and
    // the windows without checking them again.
    void SetUp() override {
        ASSERT_TRUE(server.isRunning());
        ASSERT_TRUE(windows.isConnected());
        ScreenDescription screen{1, Rect{0, 0, 1280, 800}, 1, Rect{0, 0, 1280, 800}};
        screens.set({screen}, screen);
        // The second image is ignored; the tests judge by the previews alone.
        capture->onEncodedFrames = [this](Bytes preview, Bytes, std::uint64_t) { previews.push_back(std::move(preview)); };
        capture->onStreamStopped = [this](std::uint64_t) { ++stops; };
    }

    void run() {
        // Work on one queue can post to the other, so both are drained until a whole round does
        // nothing. The sum calls both each time, where || would skip the second.
        while (workQueues.runAll() + mainQueue.runUntilIdle() > 0) {
        }
    }
    // One frame interval later: the stream's next look.
    void nextLook() {
        clock.advance(0.5);
        run();
    }
    std::optional<ShareableContent> content() {
        std::optional<ShareableContent> result;
        // Tells a callback that brought no content from a callback that never came; both leave
        // `result` empty.
        bool answered = false;
        service.getShareableContent([&](std::optional<ShareableContent> c) {
            result = std::move(c);
            answered = true;
        });
        run();
        EXPECT_TRUE(answered);
        return result;
    }
    // A stream of the whole screen at 960 x 600 on the service, started; whether it started in `started`.
    std::shared_ptr<CaptureStream> startOn(X11ScreenCapture& on, std::vector<std::uint32_t> excluded,
                                           std::optional<bool>& started) {
        // 960 x 600 is 0.75 of the screen's 1280 x 800, so a screen point times 0.75 is its place
        // in the preview. The interval of 0.5 has to match the step in nextLook().
        auto stream = on.makeStream(CaptureContentFilter{CaptureDisplay{1, 0, 0, 1280, 800}, std::move(excluded)},
                                    CaptureStreamConfiguration{960, 600, 0.5}, capture->makeStreamOutput(1),
                                    capture->sampleQueue);
        EXPECT_NE(stream, nullptr);
        // The callback writes through a reference to the caller's variable; run() delivers it
        // before this method returns.
        stream->startCapture([&started](bool ok) { started = ok; });
        run();
        return stream;
    }
    std::shared_ptr<CaptureStream> start(std::vector<std::uint32_t> excluded = {}) {
        std::optional<bool> started;
        auto stream = startOn(service, std::move(excluded), started);
        EXPECT_EQ(started, true);
        return stream;
    }
    X11ScreenCapture serviceOn(const XvfbServer& other) {
        return X11ScreenCapture{screens, mainQueue, workQueues.global(QualityOfService::utility), kOwnBundle,
                                other.displayName()};
    }
    std::uint32_t previewColorAt(std::size_t index, int x, int y) {
        // at() throws when there is no such preview, which fails the test instead of reading past
        // the end.
        const auto decoded = decodeJpeg(previews.at(index));
        EXPECT_TRUE(decoded);
        if (!decoded) {
            return 0;
        }
        EXPECT_EQ(std::pair(decoded->width, decoded->height), std::pair(960, 600));
        return decoded->colorAt(x, y);
    }

    // Members are destroyed in reverse order, so the server, declared first, outlives the
    // connections of `windows` and `service`.
    XvfbServer server;
    ColourWindows windows{server.displayName()};
    FakeClock clock;
    ManualMainQueue mainQueue{clock};
    ManualWorkQueues workQueues{clock};
    FakeScreenList screens;
    X11ScreenCapture service{screens, mainQueue, workQueues.global(QualityOfService::utility), kOwnBundle,
                             server.displayName()};
    std::shared_ptr<MacContinuousScreenCapture> capture =
        std::make_shared<MacContinuousScreenCapture>(workQueues, clock, &encodeResizedJPEG);
    std::vector<Bytes> previews;
    int stops = 0;
};

TEST_F(X11ScreenCaptureTest, ContentListsTheDisplaysAndMarksTheProcesssOwnWindows) {
    const Window own = windows.show(0, 0, 50, 50, kRed, ::getpid());
    const Window other = windows.show(60, 0, 50, 50, kGreen, ::getpid() + 100000);
    const auto listed = content();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->displays.size(), 1u);
    EXPECT_EQ(listed->displays[0].displayID, 1u);
    EXPECT_EQ(listed->displays[0].width, 1280);
    EXPECT_EQ(listed->displays[0].height, 800);
    std::map<std::uint32_t, std::optional<std::string>> owners;
    for (const CaptureWindow& window : listed->windows) {
        owners[window.windowID] = window.owningBundleIdentifier;
    }
    // These checks must come before owners[]: it would insert an empty entry for a missing window,
    // and the last expectation would then pass without the window being listed.
    ASSERT_TRUE(owners.contains(own));
    ASSERT_TRUE(owners.contains(other));
    EXPECT_EQ(owners[own], std::optional<std::string>(kOwnBundle));
    EXPECT_EQ(owners[other], std::nullopt);
}

TEST_F(X11ScreenCaptureTest, AWindowOfKnownColourGivesAPreviewOfThatColourAndSize) {
    windows.show(0, 0, 1280, 800, kGreen, 1);
    const auto stream = start();
    ASSERT_EQ(previews.size(), 1u);
    // The point is the middle of the preview. The tolerance of 12 allows for JPEG, which doesn't
    // keep colours exactly.
    EXPECT_TRUE(colorsMatch(previewColorAt(0, 480, 300), kGreen, 12)) << std::hex << previewColorAt(0, 480, 300);

    // The same screen again is an idle frame: nothing is encoded.
    nextLook();
    nextLook();
    EXPECT_EQ(previews.size(), 1u);

    bool stopped = false;
    stream->stopCapture([&] { stopped = true; });
    run();
    EXPECT_TRUE(stopped);
    nextLook();
    EXPECT_EQ(previews.size(), 1u);
    // A stop that was asked for is reported through its own callback and not as a stream that
    // stopped by itself.
    EXPECT_EQ(stops, 0);
}

TEST_F(X11ScreenCaptureTest, WithoutSharedMemoryTheGrabComesOverTheConnection) {
    // The server runs without the MIT-SHM extension, so the pixels have to come through the X
    // connection itself.
    XvfbServer plain({"-extension", "MIT-SHM"});
    ASSERT_TRUE(plain.isRunning());
    ColourWindows plainWindows(plain.displayName());
    ASSERT_TRUE(plainWindows.isConnected());
    plainWindows.show(0, 0, 1280, 800, kRed, 1);
    X11ScreenCapture other = serviceOn(plain);
    std::optional<bool> started;
    const auto stream = startOn(other, {}, started);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_TRUE(colorsMatch(previewColorAt(0, 480, 300), kRed, 12)) << std::hex << previewColorAt(0, 480, 300);
}

TEST_F(X11ScreenCaptureTest, AnExcludedWindowOverTheScreenHoldsFramesBack) {
    windows.show(0, 0, 1280, 800, kGreen, 1);
    const Window excluded = windows.show(100, 100, 400, 300, kRed, ::getpid());
    // The red window is in the way from the first look on, so starting already has to give no
    // preview, and a later look doesn't either.
    const auto stream = start({static_cast<std::uint32_t>(excluded)});
    nextLook();
    EXPECT_TRUE(previews.empty());

    windows.hide(excluded);
    nextLook();
    // Preview point (225, 190) is about (300, 253) on the screen, inside the hidden window's 100
    // to 500 by 100 to 400. Red there would mean that the excluded window got into the picture.
    ASSERT_EQ(previews.size(), 1u);
    // Where the window was, at the preview's scale of 0.75.
    EXPECT_TRUE(colorsMatch(previewColorAt(0, 225, 190), kGreen, 12)) << std::hex << previewColorAt(0, 225, 190);
}

TEST_F(X11ScreenCaptureTest, TheFirstLookAfterTheGateOpensBringsTheScreenAgain) {
    windows.show(0, 0, 1280, 800, kGreen, 1);
    const auto stream = start();
    ASSERT_EQ(previews.size(), 1u);
    // A laser packet holds the next look back; the unchanged screen then counts as a new picture once.
    {
        // The block ends the lock before nextLook() runs the capture's work. The activity is set
        // 0.25 ahead: the next look, at 0.5, comes 0.25 after it and is held back; the one at 1.0
        // comes 0.75 after it and gets through.
        std::lock_guard lock(capture->laserLock);
        capture->lastLaserActivityCFAbsTime = clock.absoluteTime() + 0.25;
    }
    nextLook();
    EXPECT_EQ(previews.size(), 1u);
    nextLook();
    EXPECT_EQ(previews.size(), 2u);
    nextLook();
    EXPECT_EQ(previews.size(), 2u);
}

TEST_F(X11ScreenCaptureTest, ALostConnectionStopsTheStreamWithAnError) {
    // Held by pointer so that the test can stop the server while the stream is running.
    auto lost = std::make_unique<XvfbServer>();
    ASSERT_TRUE(lost->isRunning());
    X11ScreenCapture other = serviceOn(*lost);
    std::optional<bool> started;
    const auto stream = startOn(other, {}, started);
    ASSERT_EQ(started, true);
    lost.reset();
    nextLook();
    EXPECT_EQ(stops, 1);
    // A further look must not report the same loss a second time.
    nextLook();
    EXPECT_EQ(stops, 1);
}

TEST_F(X11ScreenCaptureTest, AScreenOfSixteenBitsCannotBeCaptured) {
    XvfbServer shallow({"-screen", "0", "1280x800x16"});
    ASSERT_TRUE(shallow.isRunning());
    X11ScreenCapture other = serviceOn(shallow);
    std::optional<bool> started;
    const auto stream = startOn(other, {}, started);
    // An empty optional is not equal to false, so this also proves that the start callback came.
    EXPECT_EQ(started, false);
}

}  // namespace
}  // namespace zovovazi::testing
