#pragma once

namespace zovovazi {

// What this process uses of the machine, as the telemetry reports it. Readings that fail are 0.
class ProcessUsage {
  public:
    virtual ~ProcessUsage() = default;

    // CPU time used so far, user and system together, in seconds.
    virtual double cpuSeconds() const = 0;
    // Resident memory in MiB.
    virtual double residentMegabytes() const = 0;
};

}  // namespace zovovazi
