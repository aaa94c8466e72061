/*
 * Launches real programs through PosixSpawnLauncher and examines them from outside. One test reads
 * back a file that the program wrote, another reads the open descriptors, process group and
 * session of a running program from /proc, and the last checks the errors for commands that cannot
 * start. A launched program is a direct child of the test process, so each successful launch is
 * followed by a waitpid that reaps it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "platform/linux/PosixSpawnLauncher.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {
namespace {

// Reads to the end of the stream without asking for a size, which also works for /proc files,
// whose reported size is zero. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The shell script writes its first argument to the path in its second. The quotes and the $(echo
// no) in that argument would come out changed if the launcher joined the arguments into one
// command line for a shell.
TEST(PosixSpawnLauncherTest, HandsTheArgumentsOverAsTheyAre) {
    TemporaryDirectory folder;
    const std::string report = folder.path() + "/report";
    PosixSpawnLauncher launcher;
    const LaunchResult launched = launcher.launchDetached(
        {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "--", "one 'arg' $(echo no) \"x\"", report});
    ASSERT_FALSE(launched.error) << launched.error.message();
    int status = -1;
    ASSERT_EQ(::waitpid(launched.processIdentifier, &status, 0), launched.processIdentifier);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(report), "one 'arg' $(echo no) \"x\"");
}

TEST(PosixSpawnLauncherTest, TheProgramRunsInASessionOfItsOwnWithNothingInherited) {
    // A descriptor this process holds open without close-on-exec.
    const int inherited = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard descriptors, which the program has in any case; a number
    // from 3 up can appear there only by inheritance.
    ASSERT_GE(inherited, 3);
    PosixSpawnLauncher launcher;
    // The long sleep keeps the process and its /proc entries alive during the checks; it is killed
    // afterwards instead of being waited out.
    const LaunchResult launched = launcher.launchDetached({"/bin/sleep", "30"});
    ::close(inherited);
    ASSERT_FALSE(launched.error) << launched.error.message();
    const std::string proc = "/proc/" + std::to_string(launched.processIdentifier);

    // The loader's own descriptors close once the program runs: wait for no more than the three standard
    // ones.
    const std::map<std::string, std::string> standard{
        {"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
    const auto readDescriptors = [&proc] {
        std::map<std::string, std::string> descriptors;
        for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
            // A descriptor may close between the listing and this read. The error code turns that
            // into an empty target instead of an exception, and the loop below then reads again.
            std::error_code error;
            descriptors[entry.path().filename().string()] =
                std::filesystem::read_symlink(entry.path(), error).string();
        }
        return descriptors;
    };
    std::map<std::string, std::string> descriptors = readDescriptors();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (descriptors != standard && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        descriptors = readDescriptors();
    }
    const std::string stat = readFile(proc + "/stat");
    // The second field of stat is the program name in parentheses, which may itself contain spaces
    // or parentheses, so parsing starts after the last one. From "42 (sleep) S 7 42 42" this
    // leaves "S 7 42 42": state, parent, group and session.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    fields >> state >> parent >> group >> session;
    ::kill(launched.processIdentifier, SIGKILL);
    ::waitpid(launched.processIdentifier, nullptr, 0);

    EXPECT_EQ(descriptors, standard);
    // A session leader has its own process identifier as both session and group.
    EXPECT_EQ(session, launched.processIdentifier);
    EXPECT_EQ(group, launched.processIdentifier);
}

TEST(PosixSpawnLauncherTest, AProgramThatCannotStartIsAnError) {
    PosixSpawnLauncher launcher;
    // A missing absolute path gives the system's own error, while a relative path and an empty
    // command are refused as invalid arguments.
    EXPECT_EQ(launcher.launchDetached({"/nonexistent/program"}).error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(launcher.launchDetached({"relative"}).error, std::errc::invalid_argument);
    EXPECT_EQ(launcher.launchDetached({}).error, std::errc::invalid_argument);
}

}  // namespace
}  // namespace zovovazi::testing
