#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/ProcessUsage.h"
#include "qa/SampleRing.h"

namespace zovovazi {

// Measures the laser path for QA over a window that a snapshot with reset starts anew: laser packets and
// their gaps, rendered pointer frames, their render times and how long a packet waited for its frame, the
// process's CPU time and memory, split into named phases. It also holds the switch that lets the laser
// overlay into screen captures. One instance serves the whole process; it may be called from any thread.
class MacDebugTelemetry {
  public:
    // A gap this long between two laser packets is a pause, not jitter: it is not recorded.
    static constexpr double kGapCapMs = 500;
    // Phases per window: any controller can send new ids, and each is a record kept until a reset.
    static constexpr std::size_t kMaxPhasesPerWindow = 64;

    // One rendered pointer frame: how long it took and how long its packet waited for it to end.
    struct FrameSample {
        double renderMs = 0;
        double queueLagMs = 0;
    };
    using GapRing = SampleRing<double>;
    using FrameRing = SampleRing<FrameSample>;

    struct PhaseStats {
        std::string id;
        std::uint64_t startNs = 0;
        // The last packet or frame counted in the phase; its creation until then.
        std::uint64_t lastNs = 0;
        std::int64_t udpPackets = 0;
        std::int64_t cursorFrames = 0;
        // The last packet of the phase; 0 while there is none.
        std::uint64_t lastUdpNs = 0;
        GapRing udpGapsMs;
        // The render times and queue lags of the phase's frames, which always come in pairs.
        FrameRing frames;
    };

    // The window starts now, from the process's current readings.
    MacDebugTelemetry(const Clock& clock, const ProcessUsage& usage);
    MacDebugTelemetry(const MacDebugTelemetry&) = delete;
    MacDebugTelemetry& operator=(const MacDebugTelemetry&) = delete;

    // Counts one laser move packet; returns its arrival in uptime nanoseconds.
    std::uint64_t recordUdpLaserPacket();
    // Counts one rendered pointer frame of the packet that arrived at enqueuedAtNs (0 when unknown).
    void recordCursorFrameRendered(std::uint64_t enqueuedAtNs, double renderMs);
    // Makes the trimmed id the current phase, creating it on first use; an empty id is ignored. A phase
    // that exists resumes with its counters and its start.
    void setCurrentPhase(std::string_view phaseId);
    // The telemetry object of the window so far, with receiverState under its key when given. With reset,
    // a new window starts; the object is still the one of the window that ends.
    nlohmann::json snapshotDictionary(bool reset, const std::optional<nlohmann::json>& receiverState);

    // The QA switch that lets the laser overlay into screen captures; off at start.
    bool allowCapture() const;
    void setAllowCapture(bool allowed);

    // The process's CPU seconds, 0 when they cannot be read.
    static double readProcessCpuSeconds(const ProcessUsage& usage);
    // The value at the fraction of the ascending values, rounded to two decimals; 0 for no values.
    static double percentile(const std::vector<double>& sorted, double fraction);
    // "count", "p50", "p95", "p99", "max", and how many exceed 36 ("overT1") and 65 ("overT2").
    static nlohmann::json computeGapStats(std::vector<double> values);
    // "count", "p50", "p95" and "max".
    static nlohmann::json computeBasicStats(std::vector<double> values);
    // The JSON text of a snapshot. Text that is not valid UTF-8 is replaced, never thrown on.
    static std::string serialize(const nlohmann::json& object);

  private:
    struct Series {
        std::vector<double> udpGapsMs;
        std::vector<double> cursorRenderMs;
        std::vector<double> uiQueueLagMs;
    };
    struct PhaseReading {
        std::string id;
        double seconds = 0;
        std::int64_t udpPackets = 0;
        std::int64_t cursorFrames = 0;
        Series series;
    };

    static nlohmann::json basicStatsOfSorted(const std::vector<double>& sorted);
    static Series copySeries(const GapRing& gaps, const FrameRing& frames);
    static void addSeriesStats(nlohmann::json& object, Series series);
    void startWindow(std::uint64_t now, double cpu, double residentMb);

    const Clock& clock_;
    const ProcessUsage& usage_;

    // Guards every field below; nothing is called out while it is held.
    mutable std::mutex lock_;
    bool allowCapture_ = false;
    std::uint64_t windowStartNs_ = 0;
    double startCpuSec_ = 0;
    double startResidentMb_ = 0;
    std::uint64_t lastUdpPacketNs_ = 0;
    std::int64_t udpLaserPackets_ = 0;
    // Nothing here drops packets; it is reported as 0.
    std::int64_t coalescedDrops_ = 0;
    std::int64_t cursorFramesRendered_ = 0;
    GapRing udpGapsMs_;
    // cursorRenderMs and uiQueueLagMs, in pairs.
    FrameRing frames_;
    std::string activePhaseId_;
    std::vector<std::string> phaseOrder_;
    std::map<std::string, PhaseStats, std::less<>> phasesById_;
    // The record of activePhaseId_, none while no phase is current.
    PhaseStats* activePhase_ = nullptr;
};

}  // namespace zovovazi
