/*
 * Samples the CPU time and resident memory of the running process; each call asks the kernel
 * afresh, and a failed reading gives 0.
 */
#include "platform/linux/LinuxProcessUsage.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string_view>

namespace zovovazi {

namespace {

constexpr double kBytesPerMegabyte = 1'048'576.0;

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1'000'000.0;
}

// The resident set in pages: the second field of /proc/self/statm.
bool readResidentPages(std::uint64_t& pages) {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[128];
    const ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (length <= 0) {
        return false;
    }
    const std::string_view text(buffer, static_cast<std::size_t>(length));
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    // Parsing starts after the first space and stops at the next non-digit, so "5000 1200 300"
    // gives 1200 and the rest is ignored.
    const char* first = text.data() + space + 1;
    const char* last = text.data() + text.size();
    return std::from_chars(first, last, pages).ec == std::errc{};
}

}  // namespace

double LinuxProcessUsage::cpuSeconds() const {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    // User and system time over all threads of the process, so the sum can grow faster than the
    // clock.
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double LinuxProcessUsage::residentMegabytes() const {
    std::uint64_t pages = 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0 || !readResidentPages(pages)) {
        return 0;
    }
    // 1200 pages of 4096 bytes are 4,915,200 bytes, or 4.6875 megabytes.
    return static_cast<double>(pages) * static_cast<double>(pageSize) / kBytesPerMegabyte;
}

}  // namespace zovovazi
