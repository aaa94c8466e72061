/*
 * Drives the continuous screen capture with a fake clock, hand-run queues and fake streams, and
 * checks which frames are encoded and when. A tick offers a frame or an idle look to the stream
 * output; a gate closed by recent laser use or an animating overlay turns it away, and a throttle
 * either encodes it at once or holds it for a trailing encode on the sample queue. An encode
 * yields a preview and a small image, delivered as a pair with the generation of the stream. Tests
 * set gate state under the capture's lock, move time with runTo and compare the recorded
 * deliveries.
 */
#include "control/MacContinuousScreenCapture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "tests/support/FakeScreenCapture.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ManualWorkQueues.h"
#include "tests/support/TestImages.h"

namespace zovovazi::testing {
namespace {

constexpr std::uint64_t kGeneration = 7;

// One encode the capture asked for.
struct EncodeCall {
    // Pixels are stored blue first, so the low byte of the fill colour comes first and a picture
    // number must fit in one byte.
    int picture = 0;  // which test picture: the blue byte of its first pixel
    int width = 0;
    int quality = 0;  // hundredths
};

// One delivered pair, at the time it was delivered since the start of the test.
struct Delivery {
    double at = 0;
    int picture = 0;
    Bytes preview;
    Bytes small;
    std::uint64_t generation = 0;
};

std::shared_ptr<const BgrxImage> picture(int number) {
    return std::make_shared<const BgrxImage>(filledImage(16, 9, static_cast<std::uint32_t>(number)));
}

class MacContinuousScreenCaptureTest : public ::testing::Test {
  protected:
    // The body runs after all members are initialised, so the capture declared further down
    // already exists here.
    MacContinuousScreenCaptureTest() {
        capture->onEncodedFrames = [this](Bytes preview, Bytes small, std::uint64_t generation) {
            // Braced initialisers are evaluated from left to right, so the picture byte is read
            // from the preview before the preview is moved away.
            deliveries.push_back(Delivery{clock.absoluteTime() - start, preview.at(0), std::move(preview),
                                          std::move(small), generation});
        };
        capture->onStreamStopped = [this](std::uint64_t generation) { stoppedGenerations.push_back(generation); };
    }

    // Moves to the time since the start of the test, running the sample queue's tasks at their due times.
    void runTo(double seconds) {
        const double target = start + seconds;
        for (;;) {
            // Asked again on each pass, because a task may schedule another that is also due
            // before the target.
            const double next = sampleQueue().secondsUntilNextTask();
            if (next < 0 || clock.absoluteTime() + next > target) {
                break;
            }
            // Stops the clock at the task's due time, not at the target, so that a delivery
            // records the moment it was really due.
            clock.advance(next);
            sampleQueue().runAll();
        }
        // Covers the rest of the way and runs what is due at the target itself. The target must
        // not lie before the current time, or the clock would be moved back.
        clock.advance(target - clock.absoluteTime());
        sampleQueue().runAll();
    }
    ManualWorkQueue& sampleQueue() { return *workQueues.queue(kScreenStreamQueueLabel); }
    // The time counts from the start of the test and may be negative, for laser use before the
    // first frame.
    void laserAt(double seconds) {
        std::lock_guard lock(capture->laserLock);
        capture->lastLaserActivityCFAbsTime = start + seconds;
    }
    void setOverlayAnimating(bool animating) {
        std::lock_guard lock(capture->laserLock);
        capture->isOverlayAnimating = animating;
    }
    // The pictures delivered, each at its time (to within a microsecond: absolute times are large).
    void expectDelivered(const std::vector<std::pair<double, int>>& expected) const {
        // Protects the indexing below. A failed assertion here leaves only this helper, and the
        // calling test goes on.
        ASSERT_EQ(deliveries.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(deliveries[i].at, expected[i].first, 1e-6) << i;
            EXPECT_EQ(deliveries[i].picture, expected[i].second) << i;
        }
    }

    // Declared first, since the start time, the queues and the capture below are all built from
    // it.
    FakeClock clock;
    const double start = clock.absoluteTime();
    ManualMainQueue mainQueue{clock};
    ManualWorkQueues workQueues{clock};
    std::vector<EncodeCall> encodes;
    bool failPreview = false;
    bool failSmall = false;
    // Encodes into three bytes that tell the picture, the width and the quality.
    const std::shared_ptr<MacContinuousScreenCapture> capture = std::make_shared<MacContinuousScreenCapture>(
        workQueues, clock, [this](const BgrxImage& image, int width, double quality) -> std::optional<Bytes> {
            // Adding 0.5 rounds to the nearest hundredth; plain truncation could turn a product
            // just under 68 into 67.
            const int hundredths = static_cast<int>(quality * 100 + 0.5);
            // Recorded before the failure check, so a failed encode still counts as a call.
            encodes.push_back(EncodeCall{image.pixels.at(0), width, hundredths});
            // The small image is told from the preview by its width alone, so a preview of 512
            // would be taken for the small one.
            if ((width == 512 && failSmall) || (width != 512 && failPreview)) {
                return std::nullopt;
            }
            // Dividing by 8 makes the widths used here fit in one byte: 1600 gives 200 and 512
            // gives 64.
            return Bytes{image.pixels.at(0), static_cast<std::uint8_t>(width / 8), static_cast<std::uint8_t>(hundredths)};
        });
    FakeCaptureStream stream{mainQueue, {}, {}, capture->makeStreamOutput(kGeneration)};
    std::vector<std::uint64_t> stoppedGenerations;
    std::vector<Delivery> deliveries;
};

TEST_F(MacContinuousScreenCaptureTest, RunsOnTheScreenStreamQueue) {
    // Compares with the literal text, so that a change to the label constant is noticed.
    EXPECT_EQ(capture->sampleQueue->label(), "net.zovovazi.mac.screenstream");
}

TEST_F(MacContinuousScreenCaptureTest, LaserHoldsLooksBackFor400Milliseconds) {
    // The looks at 0 and 0.05 come 0.3 s and 0.35 s after the laser and are refused; the one at
    // 0.11 comes 0.41 s after it and passes. The refused pictures are not delivered later.
    laserAt(-0.3);
    EXPECT_FALSE(stream.tickWith(picture(1)));
    runTo(0.05);
    EXPECT_FALSE(stream.tickWith(picture(2)));
    runTo(0.11);
    EXPECT_TRUE(stream.tickWith(picture(3)));
    expectDelivered({{0.11, 3}});
}

TEST_F(MacContinuousScreenCaptureTest, OverlayHoldsLooksBackWhileItShowsAnything) {
    setOverlayAnimating(true);
    EXPECT_FALSE(stream.tickWith(picture(1)));
    setOverlayAnimating(false);
    EXPECT_TRUE(stream.tickWith(picture(2)));
    expectDelivered({{0, 2}});
}

// Frames at the given times after a first one at 0, which is encoded at once.
struct ThrottleCase {
    const char* name;
    std::vector<std::pair<double, int>> frames;
    std::vector<std::pair<double, int>> expected;

    // Makes a failure print the case's name in place of its raw bytes.
    friend void PrintTo(const ThrottleCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureThrottleTest : public MacContinuousScreenCaptureTest,
                            public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(CaptureThrottleTest, EncodesAtMostOnceIn450MillisecondsAndTheNewestSkippedFrameLater) {
    ASSERT_TRUE(stream.tickWith(picture(1)));
    for (const auto& [at, number] : GetParam().frames) {
        runTo(at);
        ASSERT_TRUE(stream.tickWith(picture(number)));
    }
    // Far enough past the last frame for a trailing encode to have run, so an extra delivery would
    // show too.
    runTo(2.0);
    expectDelivered(GetParam().expected);
}

// The interval after the first frame ends at 0.45. A frame at 0.3 goes at 0.47, 20 ms after that
// end; by the same count one at 0.44 would go at 0.46, but the 50 ms minimum moves it to 0.49. A
// frame at exactly 0.45 goes at once. The names become test names, so they must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Frames, CaptureThrottleTest,
    ::testing::Values(ThrottleCase{"HeldFrameFollows170MillisecondsLater", {{0.3, 2}}, {{0, 1}, {0.47, 2}}},
                      ThrottleCase{"TrailingEncodeWaitsAtLeast50Milliseconds", {{0.44, 2}}, {{0, 1}, {0.49, 2}}},
                      ThrottleCase{"NewerFrameReplacesTheHeldOne", {{0.3, 2}, {0.4, 3}}, {{0, 1}, {0.47, 3}}},
                      ThrottleCase{"FrameAfterTheIntervalGoesAtOnce", {{0.45, 2}, {1.0, 3}}, {{0, 1}, {0.45, 2}, {1.0, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MacContinuousScreenCaptureTest, IdleFramesEncodeNothing) {
    ASSERT_TRUE(stream.tickWith(picture(1)));
    for (const double at : {0.5, 1.0, 1.5}) {
        runTo(at);
        ASSERT_TRUE(stream.tickIdle());
    }
    runTo(3.0);
    expectDelivered({{0, 1}});
    // Two calls are the preview and the small image of the one frame; idle looks add none.
    EXPECT_EQ(encodes.size(), 2u);
}

TEST_F(MacContinuousScreenCaptureTest, FrameHeldAtItsTrailingEncodeGoesWithTheNextIdleLookOnceTheGateOpens) {
    ASSERT_TRUE(stream.tickWith(picture(1)));
    runTo(0.3);
    ASSERT_TRUE(stream.tickWith(picture(2)));
    // A laser packet before the trailing encode at 0.47 holds it back; the screen then stays the same.
    laserAt(0.35);
    // The laser at 0.35 keeps the gate shut until about 0.75. The trailing encode at 0.47 and the
    // idle look at 0.5 both find it shut; the look at 0.8 is the first to pass and sends the held
    // picture.
    runTo(0.5);
    EXPECT_FALSE(stream.tickIdle());
    runTo(0.8);
    ASSERT_TRUE(stream.tickIdle());
    runTo(1.3);
    // A second open look must send nothing, which shows that the held picture was let go once
    // delivered.
    ASSERT_TRUE(stream.tickIdle());
    expectDelivered({{0, 1}, {0.8, 2}});
}

TEST_F(MacContinuousScreenCaptureTest, ResetForgetsTheLaserAndTheHeldFrameButNotTheOverlay) {
    ASSERT_TRUE(stream.tickWith(picture(1)));
    runTo(0.3);
    ASSERT_TRUE(stream.tickWith(picture(2)));
    laserAt(0.3);
    setOverlayAnimating(true);
    // Called while a picture is held and its trailing encode is still to come; running on to 1.0
    // shows that this encode then delivers nothing.
    capture->resetState();
    {
        std::lock_guard lock(capture->laserLock);
        EXPECT_EQ(capture->lastLaserActivityCFAbsTime, 0);
    }
    runTo(1.0);
    // Still refused, although the laser time is gone: the overlay flag survives the reset and must
    // be cleared by whoever set it.
    EXPECT_FALSE(stream.tickWith(picture(3)));
    setOverlayAnimating(false);
    ASSERT_TRUE(stream.tickWith(picture(4)));
    // The held frame was dropped; the throttle starts afresh, so the next frame goes at once.
    expectDelivered({{0, 1}, {1.0, 4}});
}

TEST_F(MacContinuousScreenCaptureTest, EncodesThePreviewAtTheTargetWidthAndTheSmallImageAt512) {
    for (const auto& [width, quality] : {std::pair{960, 68}, std::pair{1200, 78}, std::pair{1600, 78}}) {
        {
            // The inner block frees the lock before encodeAndDeliver is called, so the capture can
            // take it itself.
            std::lock_guard lock(capture->laserLock);
            capture->encodeTargetWidth = width;
        }
        // Cleared in each round so that index 0 is the preview and 1 the small image. The
        // deliveries are left to add up to three.
        encodes.clear();
        capture->encodeAndDeliver(*picture(5), kGeneration);
        ASSERT_EQ(encodes.size(), 2u);
        EXPECT_EQ(encodes[0].width, width);
        EXPECT_EQ(encodes[0].quality, quality);
        EXPECT_EQ(encodes[1].width, 512);
        EXPECT_EQ(encodes[1].quality, 50);
    }
    ASSERT_EQ(deliveries.size(), 3u);
    // The picture number 5, 1600 / 8 = 200 and quality 78; the small image has 512 / 8 = 64 and
    // quality 50.
    EXPECT_EQ(deliveries.back().preview, (Bytes{5, 200, 78}));
    EXPECT_EQ(deliveries.back().small, (Bytes{5, 64, 50}));
    EXPECT_EQ(deliveries.back().generation, kGeneration);
}

TEST_F(MacContinuousScreenCaptureTest, EitherEncodeFailingDeliversNeither) {
    // One failure at a time, in both orders: a good preview without its small image is withheld
    // just as the reverse is.
    for (const auto& [preview, small] : {std::pair{true, false}, std::pair{false, true}}) {
        failPreview = preview;
        failSmall = small;
        capture->encodeAndDeliver(*picture(5), kGeneration);
    }
    EXPECT_TRUE(deliveries.empty());
}

TEST_F(MacContinuousScreenCaptureTest, FramesAndStopsCarryTheGenerationOfTheirStream) {
    FakeCaptureStream later{mainQueue, {}, {}, capture->makeStreamOutput(kGeneration + 1)};
    ASSERT_TRUE(later.tickWith(picture(1)));
    runTo(0.3);
    // Held by the throttle that the other stream's frame started, as both feed one capture. It
    // must still go out under its own stream's generation, not that of the frame delivered last.
    ASSERT_TRUE(stream.tickWith(picture(2)));
    runTo(1.0);
    stream.failWithError();
    later.failWithError();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].generation, kGeneration + 1);
    EXPECT_EQ(deliveries[1].generation, kGeneration);
    EXPECT_EQ(stoppedGenerations, (std::vector<std::uint64_t>{kGeneration, kGeneration + 1}));
}

TEST_F(MacContinuousScreenCaptureTest, RealEncodesOfAFullHdFrameGiveBothSizes) {
    const auto real = std::make_shared<MacContinuousScreenCapture>(workQueues, clock, &encodeResizedJPEG);
    std::optional<Delivery> delivery;
    real->onEncodedFrames = [&](Bytes preview, Bytes small, std::uint64_t generation) {
        delivery = Delivery{0, 0, std::move(preview), std::move(small), generation};
    };
    // The callback writes to a local variable by reference; that works because the delivery
    // happens before this call returns.
    real->encodeAndDeliver(filledImage(1920, 1080, 0x20A040), 3);
    ASSERT_TRUE(delivery);
    const auto preview = decodeJpeg(delivery->preview);
    const auto small = decodeJpeg(delivery->small);
    ASSERT_TRUE(preview && small);
    // No target width was set, so this also fixes the default of 960. Both sizes keep 16:9: 960 x
    // 9 / 16 = 540 and 512 x 9 / 16 = 288.
    EXPECT_EQ(std::pair(preview->width, preview->height), std::pair(960, 540));
    EXPECT_EQ(std::pair(small->width, small->height), std::pair(512, 288));
    // JPEG is lossy, so the colour is compared with a tolerance.
    EXPECT_TRUE(colorsMatch(preview->colorAt(480, 270), 0x20A040, 8));
    // The standard luminance table starts with 16. With libjpeg's scaling, quality 68 takes 64
    // percent of it, 10.24, which becomes 10; quality 50 leaves it at 16. The qualities are thus
    // read back from the files themselves.
    EXPECT_EQ(firstLuminanceQuantizer(delivery->preview), 10);
    EXPECT_EQ(firstLuminanceQuantizer(delivery->small), 16);
}

}  // namespace
}  // namespace zovovazi::testing
