/*
 * Drives a telemetry object through packets, rendered frames, phases and CPU or memory readings,
 * with a fake clock and fake process usage, and compares the JSON of its snapshots. The number
 * checks are mainly rows of one table: a row is a list of steps that run() replays in order
 * against a telemetry newly built by start(). A snapshot describes the window since construction
 * or the last reset; one that resets returns the ending window and then opens a new one. The other
 * tests cover JSON types, the capture switch, size limits, invalid text and recording from several
 * threads.
 */
#include "qa/MacDebugTelemetry.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <variant>

#include "tests/support/FakeClock.h"
#include "tests/support/FakeProcessUsage.h"

namespace zovovazi {
namespace {

using Json = nlohmann::json;
using testing::FakeClock;
using testing::FakeProcessUsage;

// One event of a recorded sequence.
struct Wait {
    double ms;
};
struct Packet {};
// A frame of the last packet, or of the given arrival when one is set.
struct Frame {
    double renderMs;
    // A value of 0 stands for an unknown arrival, which differs from being unset: unset means the
    // last packet's time.
    std::optional<std::uint64_t> enqueuedAtNs;
};
struct Phase {
    const char* id;
};
struct Readings {
    // CPU seconds used so far, a running total: going from 2 to 2.5 within one second is 50
    // percent of a core.
    double cpu;
    double residentMb;
};
// A snapshot and the values it must hold, by JSON pointer.
struct Snapshot {
    bool reset;
    // Numbers compare by value, so an expected 3 also matches 3.0.
    std::vector<std::pair<const char*, Json>> expected;
};
using Step = std::variant<Wait, Packet, Frame, Phase, Readings, Snapshot>;

class MacDebugTelemetryTest : public ::testing::Test {
  protected:
    // A telemetry whose window starts from these readings.
    void start(Readings readings = {0, 0}) {
        // The readings must be in place before construction, because the telemetry takes its CPU
        // and memory baseline there. The clock is not reset, so the cases of the table may rely
        // only on time differences.
        usage.cpu = readings.cpu;
        usage.residentMb = readings.residentMb;
        telemetry = std::make_unique<MacDebugTelemetry>(clock, usage);
    }

    void run(const std::vector<Step>& steps) {
        // Zero until the first packet, so a frame replayed before one has an unknown arrival.
        std::uint64_t lastPacket = 0;
        for (const Step& step : steps) {
            if (const auto* wait = std::get_if<Wait>(&step)) {
                clock.advance(wait->ms / 1000);
            } else if (std::holds_alternative<Packet>(step)) {
                lastPacket = telemetry->recordUdpLaserPacket();
            } else if (const auto* frame = std::get_if<Frame>(&step)) {
                telemetry->recordCursorFrameRendered(frame->enqueuedAtNs.value_or(lastPacket),
                                                     frame->renderMs);
            } else if (const auto* phase = std::get_if<Phase>(&step)) {
                telemetry->setCurrentPhase(phase->id);
            } else if (const auto* readings = std::get_if<Readings>(&step)) {
                usage.cpu = readings->cpu;
                usage.residentMb = readings->residentMb;
            } else {
                // Snapshot is the last alternative left. A new kind of step needs its own branch
                // above, or std::get throws here.
                const auto& snapshot = std::get<Snapshot>(step);
                const Json object = telemetry->snapshotDictionary(snapshot.reset, std::nullopt);
                for (const auto& [pointer, value] : snapshot.expected) {
                    SCOPED_TRACE(pointer);
                    // A missing key ends this run() only; the caller then goes on with its next
                    // case.
                    ASSERT_TRUE(object.contains(Json::json_pointer(pointer))) << object.dump();
                    EXPECT_EQ(object.at(Json::json_pointer(pointer)), value);
                }
            }
        }
    }

    FakeClock clock;
    FakeProcessUsage usage;
    // Declared last and so destroyed first, while the clock and the usage it reads still exist.
    std::unique_ptr<MacDebugTelemetry> telemetry;
};

// Percentiles pick a value from the sorted list: of 30, 36, 40 and 70 the median is 40, the upper
// of the middle two. Thresholds are strict, so the gap of exactly 36 ms does not count as above
// 36. The lag row has one frame 7 ms after its packet and two that fall back to 0.1, so its
// maximum is 7 and its median 0.1.
TEST_F(MacDebugTelemetryTest, SequencesOfEventsGiveTheirNumbers) {
    struct Case {
        const char* name;
        // The first window's baseline; a reset takes a new one. In the CPU row the first window
        // goes from 2 to 2.5 in 1 s, which is 50, and the second from 2.5 down to 1, which is
        // clamped to 0.
        Readings start;
        // A reset also drops the last packet time, the phases and the current phase: in the row
        // that resets after phase a, the next packet has no gap and belongs to no phase.
        std::vector<Step> steps;
    };
    // In the resumed phase, a starts at 0 ms and gets packets at 100 and 2000, while b starts at
    // 100 and gets one at 1000. The gap within a is 1900 ms, a pause, so no gap is counted, and
    // its one frame in 2 s gives 0.5 per second. A phase lasts from its start to its last event,
    // which is why idle shows 0 after 2 s and b shows 0.9.
    const std::vector<Case> cases = {
        {"a gap of 499 ms is jitter, one of 500 ms a pause; both packets count",
         {},
         {Packet{}, Wait{499}, Packet{}, Wait{500}, Packet{},
          Snapshot{false,
                   {{"/udpLaserPackets", 3}, {"/udpGapStatsMs/count", 1}, {"/udpGapStatsMs/max", 499}}}}},
        {"the first packet after a reset has no gap",
         {},
         {Packet{}, Wait{10}, Snapshot{true, {}}, Wait{10}, Packet{},
          Snapshot{false, {{"/udpLaserPackets", 1}, {"/udpGapStatsMs/count", 0}}}}},
        {"the first packet of a new phase has no phase gap",
         {},
         {Packet{}, Wait{10}, Phase{"a"}, Wait{10}, Packet{},
          Snapshot{false,
                   {{"/udpGapStatsMs/count", 1},
                    {"/phases/0/udpLaserPackets", 1},
                    {"/phases/0/udpGapStatsMs/count", 0}}}}},
        {"queue lag from the packet's arrival; 0.1 ms when it is unknown or later than now",
         {},
         {Packet{}, Wait{7}, Frame{2.5, std::nullopt}, Frame{1.25, 0}, Frame{1, std::uint64_t{1} << 62},
          Snapshot{false,
                   {{"/cursorFramesRendered", 3},
                    {"/uiQueueLagStatsMs/count", 3},
                    {"/uiQueueLagStatsMs/max", 7},
                    {"/uiQueueLagStatsMs/p50", 0.1},
                    {"/cursorRenderStatsMs/max", 2.5},
                    {"/uiRenderStatsMs/max", 2.5}}}}},
        {"a snapshot at the instant of a reset divides by 1 ms",
         {},
         {Frame{1, 0}, Wait{250}, Snapshot{true, {{"/elapsedSec", 0.25}, {"/effectiveCursorFps", 4}}},
          Snapshot{false, {{"/elapsedSec", 0}, {"/effectiveCursorFps", 0}, {"/cursorFramesRendered", 0}}}}},
        {"a phase that saw nothing lasts 1 ms",
         {},
         {Phase{"idle"}, Wait{2000},
          Snapshot{false,
                   {{"/phases/0/phase", "idle"},
                    {"/phases/0/elapsedSec", 0},
                    {"/phases/0/effectiveCursorFps", 0},
                    {"/elapsedSec", 2}}}}},
        {"a resumed phase keeps its start and its last packet",
         {},
         {Phase{"a"}, Wait{100}, Packet{}, Phase{"b"}, Wait{900}, Packet{}, Frame{1, 0}, Phase{" a\n"},
          Wait{1000}, Packet{}, Frame{1, 0},
          Snapshot{false,
                   {{"/phases/0/phase", "a"},
                    {"/phases/0/elapsedSec", 2},
                    {"/phases/0/udpLaserPackets", 2},
                    {"/phases/0/cursorFramesRendered", 1},
                    {"/phases/0/effectiveCursorFps", 0.5},
                    {"/phases/0/udpGapStatsMs/count", 0},
                    {"/phases/1/phase", "b"},
                    {"/phases/1/elapsedSec", 0.9},
                    {"/phases/1/udpLaserPackets", 1},
                    {"/udpGapStatsMs/count", 0},
                    {"/udpLaserPackets", 3}}}}},
        {"an empty phase id is ignored",
         {},
         {Phase{" \t"}, Phase{""}, Snapshot{false, {{"/phases", Json::array()}}}}},
        {"the percentiles of one value are that value, rounded",
         {},
         {Frame{3.14159, 0}, Snapshot{false,
                                      {{"/cursorRenderStatsMs/count", 1},
                                       {"/cursorRenderStatsMs/p50", 3.14},
                                       {"/cursorRenderStatsMs/p95", 3.14},
                                       {"/cursorRenderStatsMs/max", 3.14}}}}},
        {"of 10, 20, 30, 40 the median is 30 and the 95th 40",
         {},
         {Frame{40, 0}, Frame{10, 0}, Frame{30, 0}, Frame{20, 0},
          Snapshot{false, {{"/cursorRenderStatsMs/p50", 30}, {"/cursorRenderStatsMs/p95", 40}}}}},
        {"gaps 36, 30, 40, 70: two above 36, one above 65",
         {},
         {Packet{}, Wait{36}, Packet{}, Wait{30}, Packet{}, Wait{40}, Packet{}, Wait{70}, Packet{},
          Snapshot{false,
                   {{"/udpGapStatsMs/count", 4},
                    {"/udpGapStatsMs/overT1", 2},
                    {"/udpGapStatsMs/overT2", 1},
                    {"/udpGapStatsMs/p50", 40},
                    {"/udpGapStatsMs/p99", 70},
                    {"/udpGapStatsMs/max", 70}}}}},
        {"no values: every statistic 0",
         {},
         {Snapshot{false,
                   {{"/udpGapStatsMs", Json{{"count", 0},
                                            {"p50", 0},
                                            {"p95", 0},
                                            {"p99", 0},
                                            {"max", 0},
                                            {"overT1", 0},
                                            {"overT2", 0}}},
                    {"/uiQueueLagStatsMs", Json{{"count", 0}, {"p50", 0}, {"p95", 0}, {"max", 0}}}}}}},
        {"a reset returns the window that ends; the next starts from zero",
         {},
         {Phase{"a"}, Packet{}, Wait{20}, Packet{}, Frame{2, std::nullopt},
          Snapshot{true,
                   {{"/udpLaserPackets", 2},
                    {"/cursorFramesRendered", 1},
                    {"/udpGapStatsMs/count", 1},
                    {"/phases/0/udpLaserPackets", 2}}},
          Wait{500}, Packet{},
          Snapshot{false,
                   {{"/udpLaserPackets", 1},
                    {"/cursorFramesRendered", 0},
                    {"/cursorRenderStatsMs/count", 0},
                    {"/udpGapStatsMs/count", 0},
                    {"/phases", Json::array()},
                    {"/elapsedSec", 0.5}}}}},
        {"CPU per elapsed second of one core, in every phase too; never below 0",
         {2, 100},
         {Phase{"a"}, Wait{1000}, Readings{2.5, 100},
          Snapshot{true, {{"/appCpuPercentOfOneCore", 50}, {"/phases/0/appCpuPercentOfOneCore", 50}}},
          Wait{1000}, Readings{1, 100}, Snapshot{false, {{"/appCpuPercentOfOneCore", 0}}}}},
        {"memory and its change since the window began, to one decimal",
         {0, 100},
         {Readings{0, 87.66}, Snapshot{false, {{"/memoryMb", 87.7}, {"/memoryDeltaMb", -12.3}}}}},
        {"a failed reading at the start makes the change the whole size",
         {0, 0},
         {Readings{0, 120.5}, Snapshot{false, {{"/memoryMb", 120.5}, {"/memoryDeltaMb", 120.5}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.start);
        run(c.steps);
    }
}

// Comparing values cannot tell 1 from 1.0, so this test pins the JSON types, and the exact set of
// keys, at the top level, in a phase and in the statistics objects.
TEST_F(MacDebugTelemetryTest, EveryKeyHasItsJsonType) {
    start();
    telemetry->setCurrentPhase("a");
    telemetry->recordUdpLaserPacket();
    telemetry->recordCursorFrameRendered(0, 1);
    const Json object = telemetry->snapshotDictionary(false, Json{{"screens", 1}});

    // The name object_ has an underscore because object is already a variable in this scope.
    enum Type { string, integer, number, boolean, object_, array };
    const auto check = [](const Json& value, Type type) {
        switch (type) {
            case string:
                return value.is_string();
            case integer:
                return value.is_number_integer();
            case number:
                return value.is_number();
            case boolean:
                return value.is_boolean();
            case object_:
                return value.is_object();
            case array:
                return value.is_array();
        }
        return false;
    };
    const std::map<std::string, Type> topKeys = {
        {"platform", string},
        {"elapsedSec", number},
        {"udpLaserPackets", integer},
        {"coalescedDrops", integer},
        {"cursorFramesRendered", integer},
        {"effectiveCursorFps", number},
        {"appCpuPercentOfOneCore", number},
        {"dwmCpuPercentOfOneCore", number},
        {"memoryMb", number},
        {"memoryDeltaMb", number},
        {"dndTransitions", integer},
        {"allowOverlayCapture", boolean},
        {"udpGapStatsMs", object_},
        {"cursorRenderStatsMs", object_},
        {"uiRenderStatsMs", object_},
        {"uiQueueLagStatsMs", object_},
        {"phases", array},
        {"receiverState", object_},
    };
    const std::map<std::string, Type> phaseKeys = {
        {"phase", string},
        {"elapsedSec", number},
        {"udpLaserPackets", integer},
        {"cursorFramesRendered", integer},
        {"effectiveCursorFps", number},
        {"appCpuPercentOfOneCore", number},
        {"dndTransitions", integer},
        {"udpGapStatsMs", object_},
        {"cursorRenderStatsMs", object_},
        {"uiRenderStatsMs", object_},
        {"uiQueueLagStatsMs", object_},
    };
    const std::map<std::string, Type> gapKeys = {{"count", integer}, {"p50", number}, {"p95", number},
                                                 {"p99", number},    {"max", number}, {"overT1", integer},
                                                 {"overT2", integer}};
    const std::map<std::string, Type> basicKeys = {
        {"count", integer}, {"p50", number}, {"p95", number}, {"max", number}};
    // Equal size plus the presence of every listed key means that the sets are the same, so a key
    // added to the telemetry fails here until its map lists it. ASSERT returns from this lambda
    // only; the test goes on.
    const auto expectKeys = [&](const Json& value, const std::map<std::string, Type>& keys) {
        ASSERT_EQ(value.size(), keys.size()) << value.dump();
        for (const auto& [key, type] : keys) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(value.contains(key));
            EXPECT_TRUE(check(value.at(key), type)) << value.at(key).dump();
        }
    };
    // The window and its phases carry the same four statistics objects; only the UDP gaps have p99
    // and the two thresholds.
    const auto expectStats = [&](const Json& value) {
        expectKeys(value.at("udpGapStatsMs"), gapKeys);
        expectKeys(value.at("cursorRenderStatsMs"), basicKeys);
        expectKeys(value.at("uiRenderStatsMs"), basicKeys);
        expectKeys(value.at("uiQueueLagStatsMs"), basicKeys);
    };

    expectKeys(object, topKeys);
    expectStats(object);
    // Indexing a const array past its end is undefined in nlohmann::json, so the size is checked
    // first.
    ASSERT_EQ(object.at("phases").size(), 1u);
    expectKeys(object.at("phases")[0], phaseKeys);
    expectStats(object.at("phases")[0]);
    EXPECT_EQ(object.at("platform"), "MAC");
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(object.at("receiverState"), (Json{{"screens", 1}}));
    // Without a receiver state the key is left out, not written as null.
    EXPECT_FALSE(telemetry->snapshotDictionary(false, std::nullopt).contains("receiverState"));
}

TEST_F(MacDebugTelemetryTest, CaptureSwitchIsOffAtStartAndOutlivesResets) {
    start();
    EXPECT_FALSE(telemetry->allowCapture());
    telemetry->setAllowCapture(true);
    // The snapshot that resets reports the switch, and the window after it still has it on: the
    // switch belongs to the telemetry, not to the window.
    EXPECT_EQ(telemetry->snapshotDictionary(true, std::nullopt).at("allowOverlayCapture"), true);
    EXPECT_TRUE(telemetry->allowCapture());
    EXPECT_EQ(telemetry->snapshotDictionary(false, std::nullopt).at("allowOverlayCapture"), true);
    telemetry->setAllowCapture(false);
    EXPECT_EQ(telemetry->snapshotDictionary(false, std::nullopt).at("allowOverlayCapture"), false);
}

TEST_F(MacDebugTelemetryTest, EachSeriesKeepsItsNewestValuesWhileCountersCountEveryEvent) {
    start();
    telemetry->setCurrentPhase("long");
    telemetry->recordCursorFrameRendered(0, 1000);
    // With the slow frame before it, this loop records one frame more than the ring holds, so
    // exactly one value is pushed out while the counters reach kCapacity + 1.
    for (std::size_t i = 0; i < MacDebugTelemetry::FrameRing::kCapacity; ++i) {
        telemetry->recordCursorFrameRendered(0, 1);
    }
    const Json object = telemetry->snapshotDictionary(false, std::nullopt);
    const auto expected = static_cast<std::int64_t>(MacDebugTelemetry::FrameRing::kCapacity);
    for (const Json& scope : {object, object.at("phases")[0]}) {
        EXPECT_EQ(scope.at("cursorFramesRendered"), expected + 1);
        EXPECT_EQ(scope.at("cursorRenderStatsMs").at("count"), expected);
        // The 1,000 ms frame was the oldest and has made room for the newest.
        EXPECT_EQ(scope.at("cursorRenderStatsMs").at("max"), 1);
        EXPECT_EQ(scope.at("uiQueueLagStatsMs").at("count"), expected);
    }
}

TEST_F(MacDebugTelemetryTest, PhasesBeyondTheLimitCountInTheWindowOnly) {
    start();
    // Fills the list to exactly its limit, which leaves no place for the next new id.
    for (std::size_t i = 1; i <= MacDebugTelemetry::kMaxPhasesPerWindow; ++i) {
        telemetry->setCurrentPhase("p" + std::to_string(i));
    }
    // This also ends the last accepted phase: the events below must not be credited to it.
    telemetry->setCurrentPhase("one too many");
    telemetry->recordUdpLaserPacket();
    telemetry->recordCursorFrameRendered(0, 1);
    Json object = telemetry->snapshotDictionary(false, std::nullopt);
    EXPECT_EQ(object.at("udpLaserPackets"), 1);
    EXPECT_EQ(object.at("cursorFramesRendered"), 1);
    ASSERT_EQ(object.at("phases").size(), MacDebugTelemetry::kMaxPhasesPerWindow);
    for (const Json& phase : object.at("phases")) {
        EXPECT_EQ(phase.at("udpLaserPackets"), 0);
        EXPECT_EQ(phase.at("cursorFramesRendered"), 0);
    }

    // A known id is current again; a reset makes room.
    telemetry->setCurrentPhase("p1");
    telemetry->recordUdpLaserPacket();
    object = telemetry->snapshotDictionary(true, std::nullopt);
    // Phases stay in the order in which they were first set, so p1 is still at index 0.
    EXPECT_EQ(object.at("phases")[0].at("udpLaserPackets"), 1);
    telemetry->setCurrentPhase("one too many");
    object = telemetry->snapshotDictionary(false, std::nullopt);
    ASSERT_EQ(object.at("phases").size(), 1u);
    EXPECT_EQ(object.at("phases")[0].at("phase"), "one too many");
}

TEST_F(MacDebugTelemetryTest, TextThatIsNotUtf8IsReplacedWhenSerialised) {
    start();
    telemetry->setCurrentPhase("ok");
    // 0xC3 opens a two-byte UTF-8 sequence, but a space follows, so the text is invalid.
    const Json object = telemetry->snapshotDictionary(false, Json{{"name", "bad \xC3 byte"}});
    std::string text;
    // The default dump of nlohmann::json throws on invalid UTF-8; serialize has to put U+FFFD, the
    // bytes EF BF BD, in its place.
    ASSERT_NO_THROW(text = MacDebugTelemetry::serialize(object));
    const Json back = Json::parse(text);
    EXPECT_EQ(back.at("receiverState").at("name"), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(back.at("phases")[0].at("phase"), "ok");
}

TEST_F(MacDebugTelemetryTest, RecordingFromTwoThreadsWhileAThirdSnapshotsLosesNothing) {
    start();
    telemetry->setCurrentPhase("load");
    // The render count below is compared with 40,000 events, which holds only while the frame ring
    // has room for that many; check its capacity before raising this.
    constexpr int kEventsPerThread = 20'000;
    const auto record = [this] {
        for (int i = 0; i < kEventsPerThread; ++i) {
            telemetry->recordCursorFrameRendered(telemetry->recordUdpLaserPacket(), 0.5);
        }
    };
    std::thread first(record);
    std::thread second(record);
    std::int64_t lastSeen = 0;
    std::thread reader([&] {
        for (int i = 0; i < 50; ++i) {
            const std::int64_t packets =
                telemetry->snapshotDictionary(false, std::nullopt).at("udpLaserPackets").get<std::int64_t>();
            // No reset happens meanwhile, so the packet count may only stay or grow.
            EXPECT_GE(packets, lastSeen);
            lastSeen = packets;
        }
    });
    // Joining first makes the final snapshot see the work of both recorders; the reader also has
    // to end before lastSeen leaves scope.
    first.join();
    second.join();
    reader.join();

    const Json object = telemetry->snapshotDictionary(false, std::nullopt);
    for (const Json& scope : {object, object.at("phases")[0]}) {
        EXPECT_EQ(scope.at("udpLaserPackets"), 2 * kEventsPerThread);
        EXPECT_EQ(scope.at("cursorFramesRendered"), 2 * kEventsPerThread);
        EXPECT_EQ(scope.at("cursorRenderStatsMs").at("count"), 2 * kEventsPerThread);
    }
}

}  // namespace
}  // namespace zovovazi
