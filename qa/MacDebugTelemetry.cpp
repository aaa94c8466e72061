/*
 * Collects counters and timing samples of laser packets and pointer frames, and turns them into
 * one JSON object on request. The recording calls read the clock, then take the lock and update
 * the window's totals and, when a phase is current, that phase's record as well. The time returned
 * for a packet is meant to come back with the frame drawn for it, which yields the queue lag. A
 * snapshot copies everything under the lock, may start a new window in the same locked step, and
 * does the sorting and JSON building afterwards, so that recording threads wait only for the copy.
 */
#include "qa/MacDebugTelemetry.h"

#include <algorithm>
#include <cmath>

#include "platform/Unicode.h"

namespace zovovazi {

namespace {

using Json = nlohmann::json;

constexpr double kMillisecondsPerNanosecond = 1e-6;
// The gap cap in nanoseconds, so that the laser path compares integers.
constexpr std::uint64_t kGapCapNs = static_cast<std::uint64_t>(MacDebugTelemetry::kGapCapMs * 1e6);
constexpr double kNanosecondsPerSecond = 1e9;
// Rates divide by at least this many seconds.
constexpr double kMinimumElapsedSeconds = 0.001;
// A phase with nothing counted after its creation lasts this long.
constexpr std::uint64_t kIdlePhaseDurationNs = 1'000'000;
// The queue lag of a frame whose packet's arrival is unknown.
constexpr double kUnknownQueueLagMs = 0.1;
// Gaps above these count as missed frames at 30 and 15 frames per second.
constexpr double kGapThreshold1Ms = 36;
constexpr double kGapThreshold2Ms = 65;

// The scale is ten to the number of decimals kept: 3.14159 with scale 100 becomes 314.159, then
// 314, then 3.14.
double rounded(double value, double scale) {
    return std::round(value * scale) / scale;
}

// The time from one uptime to a later one; through a signed integer, which converts to a real fastest.
double milliseconds(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(static_cast<std::int64_t>(to - from)) * kMillisecondsPerNanosecond;
}

// Records the gap since the last packet unless it is a pause, and makes now the last packet.
inline void recordGap(std::uint64_t& lastNs, std::uint64_t now, MacDebugTelemetry::GapRing& gaps) {
    // Zero means no packet yet. Callers read the clock before they take the lock, so two threads
    // can arrive here in the opposite order of their times; without the second test the unsigned
    // difference would wrap.
    if (lastNs != 0 && now >= lastNs && now - lastNs < kGapCapNs) {
        gaps.append(milliseconds(lastNs, now));
    }
    // Also done after a pause, so that the next gap is measured from the packet that ended it.
    lastNs = now;
}

// Counts strictly greater values and needs ascending input: of 10, 36 and 40, only one is above
// 36.
std::int64_t countAbove(const std::vector<double>& sorted, double threshold) {
    return sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), threshold);
}

}  // namespace

MacDebugTelemetry::MacDebugTelemetry(const Clock& clock, const ProcessUsage& usage)
    : clock_(clock), usage_(usage) {
    startWindow(clock_.uptimeNanoseconds(), readProcessCpuSeconds(usage_), usage_.residentMegabytes());
}

// Runs with the lock held, except from the constructor, where no other thread can know the object
// yet. The capture switch is not part of a window and keeps its value.
void MacDebugTelemetry::startWindow(std::uint64_t now, double cpu, double residentMb) {
    windowStartNs_ = now;
    startCpuSec_ = cpu;
    startResidentMb_ = residentMb;
    lastUdpPacketNs_ = 0;
    udpLaserPackets_ = 0;
    coalescedDrops_ = 0;
    cursorFramesRendered_ = 0;
    udpGapsMs_.clear();
    frames_.clear();
    activePhaseId_.clear();
    // Points into phasesById_, so it must not survive the clearing of that map. Until
    // setCurrentPhase is called again, packets and frames count in the window only.
    activePhase_ = nullptr;
    phaseOrder_.clear();
    phasesById_.clear();
}

std::uint64_t MacDebugTelemetry::recordUdpLaserPacket() {
    const std::uint64_t now = clock_.uptimeNanoseconds();
    std::lock_guard guard(lock_);
    ++udpLaserPackets_;
    recordGap(lastUdpPacketNs_, now, udpGapsMs_);
    if (activePhase_ != nullptr) {
        ++activePhase_->udpPackets;
        // Uses the phase's own last packet: the gap across a switch to a new phase counts in the
        // window but not in that phase.
        recordGap(activePhase_->lastUdpNs, now, activePhase_->udpGapsMs);
        activePhase_->lastNs = now;
    }
    return now;
}

void MacDebugTelemetry::recordCursorFrameRendered(std::uint64_t enqueuedAtNs, double renderMs) {
    const std::uint64_t now = clock_.uptimeNanoseconds();
    // An arrival later than now is treated like an unknown one, since the subtraction is unsigned.
    const double lag =
        enqueuedAtNs != 0 && enqueuedAtNs <= now ? milliseconds(enqueuedAtNs, now) : kUnknownQueueLagMs;
    const FrameSample sample{renderMs, lag};
    std::lock_guard guard(lock_);
    ++cursorFramesRendered_;
    frames_.append(sample);
    if (activePhase_ != nullptr) {
        ++activePhase_->cursorFrames;
        activePhase_->frames.append(sample);
        activePhase_->lastNs = now;
    }
}

void MacDebugTelemetry::setCurrentPhase(std::string_view phaseId) {
    std::string id = unicode::trimWhitespaceAndNewlines(phaseId);
    if (id.empty()) {
        return;
    }
    const std::uint64_t now = clock_.uptimeNanoseconds();
    std::lock_guard guard(lock_);
    // Looked up before the limit is checked, so that a known phase can be resumed even when the
    // window is full.
    if (const auto existing = phasesById_.find(id); existing != phasesById_.end()) {
        activePhaseId_ = std::move(id);
        activePhase_ = &existing->second;
        return;
    }
    if (phaseOrder_.size() >= kMaxPhasesPerWindow) {
        // No record for it: its packets and frames count in the window only.
        activePhaseId_.clear();
        activePhase_ = nullptr;
        return;
    }
    phaseOrder_.push_back(id);
    PhaseStats& phase = phasesById_[id];
    phase.id = id;
    phase.startNs = now;
    phase.lastNs = now;
    activePhaseId_ = std::move(id);
    // A std::map never moves its elements on insertion, so this pointer stays valid until the map
    // is cleared.
    activePhase_ = &phase;
}

bool MacDebugTelemetry::allowCapture() const {
    std::lock_guard guard(lock_);
    return allowCapture_;
}

void MacDebugTelemetry::setAllowCapture(bool allowed) {
    std::lock_guard guard(lock_);
    allowCapture_ = allowed;
}

// Splits the frame pairs into two lists, because each is later sorted on its own and the pairing
// is lost then anyway.
MacDebugTelemetry::Series MacDebugTelemetry::copySeries(const GapRing& gaps, const FrameRing& frames) {
    Series series{gaps.samples(), {}, {}};
    series.cursorRenderMs.reserve(frames.samples().size());
    series.uiQueueLagMs.reserve(frames.samples().size());
    for (const FrameSample& frame : frames.samples()) {
        series.cursorRenderMs.push_back(frame.renderMs);
        series.uiQueueLagMs.push_back(frame.queueLagMs);
    }
    return series;
}

// Takes the series by value, as the statistics sort their input in place. The render statistics
// appear under two keys with the same content.
void MacDebugTelemetry::addSeriesStats(Json& object, Series series) {
    object["udpGapStatsMs"] = computeGapStats(std::move(series.udpGapsMs));
    const Json render = computeBasicStats(std::move(series.cursorRenderMs));
    object["cursorRenderStatsMs"] = render;
    object["uiRenderStatsMs"] = render;
    object["uiQueueLagStatsMs"] = computeBasicStats(std::move(series.uiQueueLagMs));
}

Json MacDebugTelemetry::snapshotDictionary(bool reset, const std::optional<Json>& receiverState) {
    // These readings close the current window and, with reset, open the next one, so no CPU time
    // falls between the two.
    const std::uint64_t now = clock_.uptimeNanoseconds();
    const double cpu = readProcessCpuSeconds(usage_);
    const double residentMb = usage_.residentMegabytes();

    // The numbers are copied under the lock; sorting and building the object happen after it.
    double elapsed = 0;
    std::int64_t udpPackets = 0;
    std::int64_t drops = 0;
    std::int64_t frames = 0;
    double cpuPercent = 0;
    double memoryDelta = 0;
    bool captureAllowed = false;
    Series window;
    std::vector<PhaseReading> phases;
    {
        std::lock_guard guard(lock_);
        // Subtracted as doubles because another thread's reset may have set a start later than
        // now; the negative result is then raised to the minimum.
        elapsed =
            std::max((static_cast<double>(now) - static_cast<double>(windowStartNs_)) / kNanosecondsPerSecond,
                     kMinimumElapsedSeconds);
        // Relative to one core: 0.5 CPU seconds over 2 seconds give 25, and several busy threads
        // can exceed 100. The lower bound of 0 covers a reading that failed and came back as 0.
        cpuPercent = rounded(std::max(cpu - startCpuSec_, 0.0) / elapsed * 100, 10);
        memoryDelta = rounded(residentMb - startResidentMb_, 10);
        udpPackets = udpLaserPackets_;
        drops = coalescedDrops_;
        frames = cursorFramesRendered_;
        window = copySeries(udpGapsMs_, frames_);
        // Walks the ids in order of creation; the map itself would give them in alphabetical
        // order.
        for (const std::string& id : phaseOrder_) {
            const auto record = phasesById_.find(id);
            if (record == phasesById_.end()) {
                continue;
            }
            const PhaseStats& phase = record->second;
            // A phase ends at its last packet or frame, not at the snapshot, so idle time after it
            // does not lower its frame rate.
            const std::uint64_t duration =
                phase.lastNs > phase.startNs ? phase.lastNs - phase.startNs : kIdlePhaseDurationNs;
            phases.push_back(PhaseReading{
                phase.id,
                std::max(static_cast<double>(duration) / kNanosecondsPerSecond, kMinimumElapsedSeconds),
                phase.udpPackets, phase.cursorFrames, copySeries(phase.udpGapsMs, phase.frames)});
        }
        // Must follow the copying above, as it clears all that was copied.
        if (reset) {
            startWindow(now, cpu, residentMb);
        }
        captureAllowed = allowCapture_;
    }

    Json result = Json::object();
    result["platform"] = "MAC";
    result["elapsedSec"] = rounded(elapsed, 100);
    result["udpLaserPackets"] = udpPackets;
    result["coalescedDrops"] = drops;
    result["cursorFramesRendered"] = frames;
    // Divides by the unrounded time; 90 frames in 1.5 seconds give 60.
    result["effectiveCursorFps"] = rounded(static_cast<double>(frames) / elapsed, 10);
    result["appCpuPercentOfOneCore"] = cpuPercent;
    result["dwmCpuPercentOfOneCore"] = 0.0;
    result["memoryMb"] = rounded(residentMb, 10);
    result["memoryDeltaMb"] = memoryDelta;
    result["dndTransitions"] = std::int64_t{0};
    result["allowOverlayCapture"] = captureAllowed;
    addSeriesStats(result, std::move(window));
    Json phaseObjects = Json::array();
    for (PhaseReading& phase : phases) {
        Json object = Json::object();
        object["phase"] = phase.id;
        object["elapsedSec"] = rounded(phase.seconds, 100);
        object["udpLaserPackets"] = phase.udpPackets;
        object["cursorFramesRendered"] = phase.cursorFrames;
        object["effectiveCursorFps"] = rounded(static_cast<double>(phase.cursorFrames) / phase.seconds, 10);
        // The CPU share of the whole window, repeated in each phase; CPU time is not measured per
        // phase.
        object["appCpuPercentOfOneCore"] = cpuPercent;
        object["dndTransitions"] = std::int64_t{0};
        addSeriesStats(object, std::move(phase.series));
        phaseObjects.push_back(std::move(object));
    }
    result["phases"] = std::move(phaseObjects);
    if (receiverState) {
        result["receiverState"] = *receiverState;
    }
    return result;
}

double MacDebugTelemetry::readProcessCpuSeconds(const ProcessUsage& usage) {
    return usage.cpuSeconds();
}

// Picks the sample nearest to the fraction of the last index, without interpolating. For 1, 2, 3,
// 4 and 0.5 the index is 3 * 0.5 = 1.5, rounded to 2, so the result is 3. The clamp keeps the
// index valid for fractions outside 0 to 1.
double MacDebugTelemetry::percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0;
    }
    const auto last = static_cast<long long>(sorted.size() - 1);
    const long long index = std::clamp(std::llround(static_cast<double>(last) * fraction), 0LL, last);
    return rounded(sorted[static_cast<std::size_t>(index)], 100);
}

Json MacDebugTelemetry::basicStatsOfSorted(const std::vector<double>& sorted) {
    return Json{{"count", static_cast<std::int64_t>(sorted.size())},
                {"p50", percentile(sorted, 0.5)},
                {"p95", percentile(sorted, 0.95)},
                {"max", sorted.empty() ? 0.0 : rounded(sorted.back(), 100)}};
}

Json MacDebugTelemetry::computeBasicStats(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return basicStatsOfSorted(values);
}

// One sort serves the percentiles, the maximum and both threshold counts, which all rely on
// ascending order.
Json MacDebugTelemetry::computeGapStats(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Json stats = basicStatsOfSorted(values);
    stats["p99"] = percentile(values, 0.99);
    stats["overT1"] = countAbove(values, kGapThreshold1Ms);
    stats["overT2"] = countAbove(values, kGapThreshold2Ms);
    return stats;
}

std::string MacDebugTelemetry::serialize(const Json& object) {
    // The indent of -1 puts everything on one line, and false leaves non-ASCII characters as UTF-8
    // instead of escaping them.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zovovazi
