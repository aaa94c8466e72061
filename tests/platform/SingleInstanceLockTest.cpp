/*
 * Takes the lock file several times within one process and checks the three outcomes: acquired,
 * held by another, and unavailable. Later it changes XDG_RUNTIME_DIR to see where the lock file
 * goes by default. The lock is tied to the lifetime of its object, so the tests release it by
 * destroying the holder.
 */
#include "platform/linux/SingleInstanceLock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "tests/support/TemporaryDirectory.h"

namespace zovovazi {
namespace {

using Outcome = SingleInstanceLock::Outcome;

TEST(SingleInstanceLockTest, OneHolderAtATimeAndTheOthersNameIt) {
    const testing::TemporaryDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    // The "runtime" folder does not exist yet, so acquiring the lock includes creating it.
    const std::filesystem::path file =
        std::filesystem::path(directory.path()) / "runtime" / "net.zovovazi.mac.lock";

    auto first = std::make_unique<SingleInstanceLock>(file);
    EXPECT_EQ(first->outcome(), Outcome::acquired);
    // Another open of the file is another holder, as a second process would be.
    const SingleInstanceLock second(file);
    EXPECT_EQ(second.outcome(), Outcome::heldByAnother);
    // Both holders belong to this process, so the identifier reported is the test's own.
    EXPECT_EQ(second.holder(), ::getpid());
    EXPECT_EQ(second.alreadyRunningMessage(), "Zovovazi Receiver is already running: " + file.string() +
                                                  " is locked by process " + std::to_string(::getpid()) +
                                                  ".");

    // Releases the lock. The next line would report another holder if it outlived its object.
    first.reset();
    EXPECT_EQ(SingleInstanceLock(file).outcome(), Outcome::acquired);
    // No folder can be created under /proc, and this must not be mistaken for a lock that is held.
    EXPECT_EQ(SingleInstanceLock("/proc/self/no-such-folder/net.zovovazi.mac.lock").outcome(),
              Outcome::unavailable);
}

TEST(SingleInstanceLockTest, TheLockLivesInTheRuntimeFolderElseBesideTheSettings) {
    // Copies the value, because the pointer from getenv may not survive the setenv calls below.
    const std::optional<std::string> saved = [] {
        const char* value = std::getenv("XDG_RUNTIME_DIR");
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }();
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(SingleInstanceLock::defaultLocation(), "/run/user/1234/net.zovovazi.mac.lock");
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    // A relative runtime folder is ignored, and the file goes into a folder named "zovovazi"
    // instead.
    EXPECT_EQ(SingleInstanceLock::defaultLocation().filename(), "net.zovovazi.mac.lock");
    EXPECT_EQ(SingleInstanceLock::defaultLocation().parent_path().filename(), "zovovazi");
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace zovovazi
