#include "platform/linux/LinuxProcessUsage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace zovovazi {
namespace {

// The resident set the kernel reports in /proc/self/status, in MiB.
double statusResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6)) / 1024;
        }
    }
    return -1;
}

TEST(LinuxProcessUsageTest, ResidentMemoryMatchesTheKernelsStatus) {
    const LinuxProcessUsage usage;
    // Touch 64 MiB, so that the resident set is clearly larger than a test's baseline.
    std::vector<char> block(64u << 20, 1);
    const double statm = usage.residentMegabytes();
    const double status = statusResidentMegabytes();
    EXPECT_GE(statm, 64);
    EXPECT_NEAR(statm, status, 4);
    EXPECT_EQ(block[block.size() / 2], 1);
}

TEST(LinuxProcessUsageTest, CpuSecondsGrowWithWork) {
    const LinuxProcessUsage usage;
    const double before = usage.cpuSeconds();
    volatile double sink = 0;
    while (usage.cpuSeconds() < before + 0.05) {
        for (int i = 0; i < 100'000; ++i) {
            sink = sink + i;
        }
    }
    EXPECT_GE(usage.cpuSeconds(), before + 0.05);
    EXPECT_GT(before, 0);
}

}  // namespace
}  // namespace zovovazi
