/*
 * Reads files, polls conditions and scans /proc, so that a test can follow real processes by what
 * they leave visible.
 */
#include "tests/support/RelaunchProcesses.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace zovovazi::testing {

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so even a limit of zero gives it one chance,
    // and one that already holds costs no sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool hasChildProcess(std::int32_t parent) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::ifstream stat(it->path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no stat file, and a process may end during
        // the scan; both are passed over.
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...: the name may hold blanks, so read after its closing parenthesis.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        std::int32_t ppid = 0;
        // From "42 (a) b) S 7" the last parenthesis leaves " S 7", so ppid becomes 7.
        rest >> state >> ppid;
        if (ppid == parent) {
            return true;
        }
    }
    return false;
}

}  // namespace zovovazi::testing
