/*
 * Records a presentation stage into numbered JPEG files plus a timestamps file, and checks the
 * files, their times, their pixels and the folders they may go to. The rig owns a recorder on a
 * virtual clock with manual queues: advancing the main queue brings the ticks that compose frames,
 * but files appear only once the work queues run, which stop() also does. Tests that look at
 * pixels use the fixture with its Qt composer and one screen of 1920 by 1080. Tests about counting
 * and lifetime use a fake composer that logs its requests.
 */
#include "qa/MacQaFrameRecorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "overlay/MacLaserOverlayWindowController.h"
#include "platform/JsonUserDefaults.h"
#include "qa/MacTestPresentationWindow.h"
#include "qa/RecordingFolder.h"
#include "qa/qt/QtQaFrameComposer.h"
#include "qa/qt/QtTestStageWindow.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCompositorPresence.h"
#include "tests/support/FakeOverlayWindow.h"
#include "tests/support/FakeQaFrameComposer.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/FakeSyntheticInput.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ManualWorkQueues.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestImages.h"

namespace zovovazi::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr std::uint32_t kEmptyStage = 0x0F172A;
constexpr std::uint32_t kStage = 0xF5F7FC;
// The caption plate, #0F172A at 0.85 over the stage, and the caption's ink.
constexpr std::uint32_t kPlateOverStage = 0x32394A;
constexpr std::uint32_t kCaptionInk = 0xFA7338;
const ScreenDescription kScreen{1, Rect{0, 0, 1920, 1080}, 69, Rect{0, 0, 1920, 1080}};

// The names in the folder, sorted; folders end in "/".
Names namesIn(const std::string& folder) {
    Names names;
    std::error_code error;
    // With an error code, a missing folder gives an empty list instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        // The slash tells a folder called frame_7777.jpg from a file of that name.
        names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    std::ranges::sort(names);
    return names;
}

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Bytes bytesOfFile(const std::string& path) {
    const std::string text = contentsOf(path);
    return Bytes(text.begin(), text.end());
}

// The text lets a test tell an untouched file from one that was written anew.
void touch(const std::string& path) {
    std::ofstream(path) << "kept";
}

// The frame names from frame_0000.jpg on, and the timestamps file.
Names recordingFiles(int frames) {
    // Listed in sorted order, so the result compares directly with that of namesIn().
    Names names;
    for (int i = 0; i < frames; ++i) {
        names.push_back(recordingFrameFileName(i));
    }
    names.emplace_back(kRecordingTimestampsFileName);
    return names;
}

// The recorder on the virtual clock and manual queues, writing below a temporary base folder that does
// not exist yet.
class FrameRecorderRig {
  public:
    explicit FrameRecorderRig(QaFrameComposer& composer,
                              std::int64_t maxFramesPerRecording = kMaxFramesPerRecording)
        : recorder({clock, queue, workQueues, composer, base, "1.0.1", 50, maxFramesPerRecording}) {}

    // Stops and runs the queues until the report came; the number of frames reported.
    std::int64_t stop() {
        // The callback refers to this local, so the report has to arrive during runIo(), before
        // the method returns; -1 stands for a report that did not come.
        std::optional<std::int64_t> reported;
        recorder.stop([&reported](std::int64_t frames) { reported = frames; });
        runIo();
        EXPECT_TRUE(reported.has_value());
        return reported.value_or(-1);
    }
    void runIo() {
        // File work runs before the main queue, so that whatever it posts there is delivered in
        // the same call.
        workQueues.runAll();
        queue.runUntilIdle();
    }
    std::optional<std::string> start(std::string_view directory,
                                     std::weak_ptr<const MacLaserOverlayWindowController> overlay = {}) {
        return recorder.start(directory, std::move(overlay));
    }
    std::size_t waitingIoTasks() const {
        // Counts the tasks of the queue with this name, so it must stay the name under which the
        // recorder does its file work.
        return workQueues.queue("net.zovovazi.mac.qarecorder.io")->pendingCount();
    }

    FakeClock clock;
    ManualMainQueue queue{clock};
    ManualWorkQueues workQueues{clock};
    TemporaryDirectory temporary;
    std::string base = temporary.path() + "/frames";
    // Declared last, because its construction uses the clock, the queues and the base path above.
    MacQaFrameRecorder recorder;
};

class MacQaFrameRecorderTest : public ::testing::Test {
  protected:
    // The body runs after all members are built, so screens is ready although it is declared
    // further down.
    MacQaFrameRecorderTest() { screens.set({kScreen}, kScreen); }

    // The test presentation, on screen.
    std::shared_ptr<MacTestPresentationWindow> showDeck() {
        auto deck = MacTestPresentationWindow::create({stageWindows, input, screens});
        deck->showAndBringToFront();
        return deck;
    }
    std::shared_ptr<MacLaserOverlayWindowController> makeOverlay() {
        return std::make_shared<MacLaserOverlayWindowController>(
            OverlayEnvironment{rig.clock, rig.queue, defaults, screens, compositor, overlayWindows, random, {}, {}});
    }
    DecodedJpeg frame(const std::string& folder, int index) {
        std::optional<DecodedJpeg> jpeg =
            decodeJpeg(bytesOfFile(folder + "/" + recordingFrameFileName(index)));
        // A failed decode is reported but yields an empty image, since a method that returns a
        // value cannot use ASSERT.
        EXPECT_TRUE(jpeg.has_value()) << index;
        return jpeg.value_or(DecodedJpeg{});
    }

    QtQaFrameComposer composer;
    // Built with the composer, which therefore has to stay declared before it.
    FrameRecorderRig rig{composer};
    QtTestStageWindowFactory stageWindows;
    FakeSyntheticInput input;
    FakeScreenList screens;
    JsonUserDefaults defaults;
    FakeCompositorPresence compositor;
    FakeLaserOverlayWindowFactory overlayWindows;
    SeededRandomSource random{11};
};

TEST_F(MacQaFrameRecorderTest, RecordsAFrameEvery166MsFromTheStartAndTheirTimesOnStop) {
    ASSERT_EQ(rig.start(""), rig.base);
    EXPECT_TRUE(rig.recorder.isRecording());
    // Frame 0 is taken within start() itself, before any time passes.
    EXPECT_EQ(rig.recorder.timestampsMs(), (std::vector<std::int64_t>{0}));
    // Ticks from 166 to 996 ms add six frames to frame 0; the next would come at 1162.
    rig.queue.advance(1.0);
    EXPECT_EQ(rig.stop(), 7);
    EXPECT_FALSE(rig.recorder.isRecording());
    rig.queue.advance(1.0);
    EXPECT_EQ(rig.recorder.frameIndex(), 7);

    EXPECT_EQ(namesIn(rig.base), recordingFiles(7));
    const std::string times = contentsOf(rig.base + "/timestamps_ms.json");
    EXPECT_EQ(nlohmann::json::parse(times), nlohmann::json({0, 166, 332, 498, 664, 830, 996}));
    EXPECT_NE(times.find("[\n  0,\n  166,\n"), std::string::npos) << times;
    // lstat describes the path itself, not a link's target. Modes 0700 for the folder and 0600 for
    // a file limit access to the owner.
    struct stat status {};
    ASSERT_EQ(::lstat(rig.base.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((rig.base + "/frame_0000.jpg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A second stop writes the same file again and reports the same number.
    std::filesystem::remove(rig.base + "/timestamps_ms.json");
    EXPECT_EQ(rig.stop(), 7);
    EXPECT_EQ(contentsOf(rig.base + "/timestamps_ms.json"), times);
}

TEST_F(MacQaFrameRecorderTest, AStopBeforeAnyStartReportsNoFramesAndWritesNothing) {
    EXPECT_EQ(rig.stop(), 0);
    EXPECT_FALSE(fs::exists(rig.base));
}

TEST_F(MacQaFrameRecorderTest, FramesShowTheVisibleStageOrTheEmptyStageAtTheDesignSize) {
    rig.start("");
    const std::shared_ptr<MacTestPresentationWindow> deck = showDeck();
    rig.queue.advance(0.166);
    deck->closeDeckWindow();
    rig.queue.advance(0.166);
    rig.stop();

    // Frame 0 predates the deck, frame 1 falls while it is shown, and frame 2 comes after it
    // closed.
    const struct {
        int index;
        std::uint32_t color;
    } rows[] = {{0, kEmptyStage}, {1, kStage}, {2, kEmptyStage}};
    for (const auto& row : rows) {
        const DecodedJpeg jpeg = frame(rig.base, row.index);
        EXPECT_EQ(jpeg.width, 960) << row.index;
        EXPECT_EQ(jpeg.height, 600) << row.index;
        // JPEG is lossy, hence the tolerance of 6; both points lie well below the caption.
        EXPECT_TRUE(colorsMatch(jpeg.colorAt(480, 560), row.color, 6)) << row.index;
        EXPECT_TRUE(colorsMatch(jpeg.colorAt(900, 300), row.color, 6)) << row.index;
    }
}

TEST_F(MacQaFrameRecorderTest, TheOverlayIsDrawnWhereTheStageShowsItOnlyWhileItsWindowIsVisible) {
    const std::shared_ptr<MacLaserOverlayWindowController> overlay = makeOverlay();
    // Half of 960 and a quarter of 600 put the dot at (480, 150) in the image.
    overlay->showLaser(0.5, 0.25, LaserPointerStyle::dot, 0);
    const std::optional<BgrxImage> shown = composer.composeFrame(overlay.get(), "");
    overlay->hideLaser(true);
    const std::optional<BgrxImage> hidden = composer.composeFrame(overlay.get(), "");
    ASSERT_TRUE(shown && hidden);

    // The dot's white core at the stage's (960, 270), its red rim a few pixels out, nothing further away.
    EXPECT_TRUE(colorsMatch(colorAt(*shown, 480, 150), 0xFFFFFF, 8));
    // Shifting by 16 leaves the red channel.
    EXPECT_GT(colorAt(*shown, 483, 150) >> 16, 0xC0u);
    for (const auto& [x, y] : {std::pair{520, 150}, std::pair{480, 190}, std::pair{960 - 1, 270}}) {
        EXPECT_TRUE(colorsMatch(colorAt(*shown, x, y), kEmptyStage, 0)) << x << "," << y;
    }
    EXPECT_TRUE(colorsMatch(colorAt(*hidden, 480, 150), kEmptyStage, 0));
}

TEST_F(MacQaFrameRecorderTest, TheCaptionPlateAndItsTextSitAtTheTopRight) {
    const std::shared_ptr<MacTestPresentationWindow> deck = showDeck();
    const std::optional<BgrxImage> image =
        composer.composeFrame(nullptr, MacQaFrameRecorder::captionText(65.3, "1.0.1", 50));
    ASSERT_TRUE(image.has_value());
    // The blend for red is 0.85 * 15 + 0.15 * 245 = 49.5, rounded to 50, which is 0x32.
    EXPECT_TRUE(colorsMatch(colorAt(*image, 700, 9), kPlateOverStage, 2));
    EXPECT_TRUE(colorsMatch(colorAt(*image, 945, 19), kPlateOverStage, 2));
    EXPECT_TRUE(colorsMatch(colorAt(*image, 700, 32), kStage, 0));
    EXPECT_TRUE(colorsMatch(colorAt(*image, 600, 19), kStage, 0));
    // Counts the pixels in the ink's colour within the text area; a low bound is enough, since
    // glyph shapes depend on the font.
    int inked = 0;
    for (int y = 12; y < 27; ++y) {
        for (int x = 614; x < 942; ++x) {
            inked += colorsMatch(colorAt(*image, x, y), kCaptionInk, 24) ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 40);
    deck->closeDeckWindow();
}

TEST(MacQaFrameRecorderCaptionTest, ShowsMinutesAndSecondsToTheTenth) {
    // Rounding to tenths has to carry into the minutes: 59.96 becomes 60.0 and shows as 01:00.0,
    // not 00:60.0. Minutes are not wrapped into hours, so 6000 s shows 100 of them.
    const struct {
        double elapsed;
        const char* clock;
    } rows[] = {
        {0, "00:00.0"},     {5, "00:05.0"},    {59.94, "00:59.9"},
        {59.96, "01:00.0"}, {65.3, "01:05.3"}, {6000, "100:00.0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MacQaFrameRecorder::captionText(row.elapsed, "1.0.1", 50),
                  std::string("MAC QA REC ") + row.clock + "  \u2022  ZovovaziMac v1.0.1 (Build 50)")
            << row.elapsed;
    }
}

TEST_F(MacQaFrameRecorderTest, ARestartRemovesOnlyTheRecordingsOwnFiles) {
    ASSERT_EQ(rig.start("qa"), rig.base + "/qa");
    rig.queue.advance(0.2);
    rig.runIo();
    const std::string folder = rig.base + "/qa";
    // Near misses of a frame's name. Two digits, letters or the ending jpeg keep a file, while
    // five digits count as a frame, so frame_12345.jpg is absent from the list expected below.
    for (const char* name :
         {"keep.txt", "frame_12.jpg", "frame_0001.jpeg", "frame_abcd.jpg", "frame_12345.jpg"}) {
        touch(folder + "/" + name);
    }
    fs::create_directory(folder + "/sub");
    // A folder stays even if its name is that of a frame.
    fs::create_directory(folder + "/frame_7777.jpg");
    touch(folder + "/sub/frame_0000.jpg");

    // The restart ends the running recording first, whose timestamps file it then removes with its frames.
    rig.start("/" + rig.base + "/./qa/");
    rig.runIo();
    EXPECT_EQ(namesIn(folder), (Names{"frame_0000.jpg", "frame_0001.jpeg", "frame_12.jpg", "frame_7777.jpg/",
                                      "frame_abcd.jpg", "keep.txt", "sub/"}));
    EXPECT_EQ(namesIn(folder + "/sub"), Names{"frame_0000.jpg"});
    EXPECT_EQ(rig.recorder.frameIndex(), 1);
}

TEST_F(MacQaFrameRecorderTest, DirectoriesNameFoldersInsideTheBase) {
    // The result is the cleaned-up path: single dots and doubled slashes vanish, and an absolute
    // path is accepted when it lies in the base.
    const struct {
        std::string directory;
        std::string folder;
    } rows[] = {
        {"", ""},
        {".", ""},
        {"qa", "/qa"},
        {"./qa//run 1/", "/qa/run 1"},
        {rig.base, ""},
        {rig.base + "/", ""},
        {rig.base + "/qa/b", "/qa/b"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rig.start(row.directory), rig.base + row.folder) << row.directory;
        rig.runIo();
        EXPECT_TRUE(fs::exists(rig.base + row.folder + "/frame_0000.jpg")) << row.directory;
    }
}

TEST_F(MacQaFrameRecorderTest, DirectoriesOutsideTheBaseAreRefusedAndWriteNothing) {
    ASSERT_EQ(rig.start("running"), rig.base + "/running");
    const std::string parent = rig.temporary.path();
    // The rows with two dots are refused even where, as in qa/.., the path would resolve to the
    // base itself. The base with _x appended shares its leading characters but is a sibling
    // folder, so a plain prefix comparison is not enough. The last row gives its length because a
    // C string would end at the NUL.
    const std::string rows[] = {
        "..",
        "a/../b",
        "qa/..",
        "/etc",
        "/tmp/zovovazi_mac_frames_x",
        rig.base + "_x",
        parent,
        rig.base + "/../x",
        std::string("qa\0x", 4),
    };
    for (const std::string& directory : rows) {
        EXPECT_EQ(rig.start(directory), std::nullopt) << directory;
        // The running recording goes on.
        EXPECT_TRUE(rig.recorder.isRecording()) << directory;
        EXPECT_EQ(rig.recorder.outputDir(), rig.base + "/running") << directory;
    }
    rig.stop();
    EXPECT_EQ(namesIn(rig.base), Names{"running/"});
    EXPECT_EQ(namesIn(parent), Names{"frames/"});
}

TEST_F(MacQaFrameRecorderTest, SymbolicLinksAreNeverFollowed) {
    const std::string elsewhere = rig.temporary.path() + "/elsewhere";
    fs::create_directory(elsewhere);
    touch(elsewhere + "/frame_0000.jpg");
    const struct {
        const char* name;
        std::string link;
        std::string directory;
    } rows[] = {
        {"the base", rig.base, ""},
        {"a folder below it", rig.base + "/qa", "qa"},
        {"a folder above the last", rig.base + "/qa", "qa/run"},
    };
    for (const auto& row : rows) {
        fs::remove_all(rig.base);
        fs::create_directory(rig.base);
        fs::permissions(rig.base, fs::perms::owner_all, fs::perm_options::replace);
        // In the first row this removes the new, empty base itself so that a link can take its
        // place; in the others there is nothing to remove.
        fs::remove(row.link);
        fs::create_directory_symlink(elsewhere, row.link);
        rig.start(row.directory);
        rig.queue.advance(0.2);
        rig.stop();
        EXPECT_EQ(namesIn(elsewhere), Names{"frame_0000.jpg"}) << row.name;
        // Neither the clearing of old frames nor the writing of frame 0 may reach through the
        // link: this file has a frame's name and must keep its text.
        EXPECT_EQ(contentsOf(elsewhere + "/frame_0000.jpg"), "kept") << row.name;
    }
}

TEST_F(MacQaFrameRecorderTest, FramesWaitForTheDiskAtMostThirtyAtATime) {
    rig.start("");
    rig.workQueues.runAll();  // The folder is ready and frame 0 written.
    // Thirty ticks end at 4.98 s; the extra 0.01 s keeps rounding from losing the last. With frame
    // 0 that makes 31 counted frames, 30 of them waiting.
    rig.queue.advance(30 * 0.166 + 0.01);
    EXPECT_EQ(rig.recorder.frameIndex(), 31);
    EXPECT_EQ(rig.waitingIoTasks(), 30u);
    // The 31st waiting frame is skipped before it is counted: no number, no time.
    rig.queue.advance(0.166);
    EXPECT_EQ(rig.recorder.frameIndex(), 31);
    EXPECT_EQ(rig.recorder.timestampsMs().size(), 31u);
    rig.workQueues.runAll();
    rig.queue.advance(0.166);
    EXPECT_EQ(rig.recorder.frameIndex(), 32);
    // The skipped tick leaves a hole in the times but not in the numbers: frame 31 carries the
    // time of tick 32, 5312 ms.
    EXPECT_EQ(rig.recorder.timestampsMs().back(), 32 * 166);
    EXPECT_EQ(rig.stop(), 32);
    EXPECT_EQ(namesIn(rig.base), recordingFiles(32));
}

TEST(MacQaFrameRecorderComposerTest, AFrameWithoutAnImageIsNeitherNumberedNorTimed) {
    FakeQaFrameComposer composer;
    FrameRecorderRig rig(composer);
    rig.start("");
    // The tick at 166 ms asks for an image, gets none and uses up no number, so the frame at 332
    // ms becomes frame_0001.jpg.
    composer.composingSucceeds = false;
    rig.queue.advance(0.166);
    composer.composingSucceeds = true;
    rig.queue.advance(0.166);
    EXPECT_EQ(rig.stop(), 2);
    EXPECT_EQ(rig.recorder.timestampsMs(), (std::vector<std::int64_t>{0, 332}));
    EXPECT_EQ(namesIn(rig.base), recordingFiles(2));
    EXPECT_EQ(composer.requests.size(), 3u);
}

TEST(MacQaFrameRecorderComposerTest, ARecordingNobodyStopsEndsAtItsFrameLimit) {
    FakeQaFrameComposer composer;
    FrameRecorderRig rig(composer, 5);
    rig.start("");
    for (int tick = 0; tick < 8; ++tick) {
        rig.queue.advance(0.166);
        // Emptying the disk queue on each turn leaves the limit of 5 as the one reason for frames
        // to stop.
        rig.runIo();
    }
    EXPECT_EQ(rig.recorder.frameIndex(), 5);
    EXPECT_EQ(rig.recorder.timestampsMs(), (std::vector<std::int64_t>{0, 166, 332, 498, 664}));
    // Once the limit is reached, no further image is composed either.
    EXPECT_EQ(composer.requests.size(), 5u);
    EXPECT_EQ(rig.stop(), 5);
    EXPECT_EQ(namesIn(rig.base), recordingFiles(5));
    // A new start records again from frame 0.
    rig.start("");
    rig.queue.advance(0.166);
    EXPECT_EQ(rig.stop(), 2);
}

TEST(MacQaFrameRecorderComposerTest, TheOverlayIsHeldWeakly) {
    FakeQaFrameComposer composer;
    FrameRecorderRig rig(composer);
    FakeScreenList screens;
    JsonUserDefaults defaults;
    FakeCompositorPresence compositor;
    FakeLaserOverlayWindowFactory windows;
    SeededRandomSource random{3};
    auto overlay = std::make_shared<MacLaserOverlayWindowController>(
        OverlayEnvironment{rig.clock, rig.queue, defaults, screens, compositor, windows, random, {}, {}});
    rig.start("", overlay);
    // Kept for comparing addresses only; it is not dereferenced after the reset.
    const MacLaserOverlayWindowController* shown = overlay.get();
    // Drops the test's strong reference, so a recorder that held one of its own would still pass
    // the overlay on at the next tick.
    overlay.reset();
    rig.queue.advance(0.166);
    ASSERT_EQ(composer.requests.size(), 2u);
    EXPECT_EQ(composer.requests[0].overlay, shown);
    EXPECT_EQ(composer.requests[1].overlay, nullptr);
    EXPECT_EQ(composer.requests[1].caption, MacQaFrameRecorder::captionText(0.166, "1.0.1", 50));
}

}  // namespace
}  // namespace zovovazi::testing
