/*
 * Exercises the file operations behind replacing an application bundle, on real files in a
 * temporary folder: creating private items, copying, removing, checking and swapping. Most
 * operations return an error code, so a false value means success and failures are compared with
 * std::errc. Trees are compared through snapshots taken before and after. For file systems that
 * cannot exchange two names, a replacement rename function is passed in to force the slower path
 * and to fail a chosen step.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/linux/LinuxBundleFiles.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UpdateBundles.h"

namespace zovovazi::testing {
namespace {

class LinuxBundleFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    // The resource text makes bundles differ in content, so a snapshot tells which of them stands
    // under a name.
    void makeBundle(const std::string& name, const std::string& resource) {
        writeEntries(folder.path(), bundleEntries(BundleDescription{.resource = resource}, name));
    }

    TemporaryDirectory folder;
    LinuxBundleFiles files;
};

TEST_F(LinuxBundleFilesTest, PrivateFoldersAndNewFilesNeverTakeAnExistingName) {
    EXPECT_FALSE(files.makePrivateFolder(path("private")));
    struct stat status {};
    ASSERT_EQ(::lstat(path("private").c_str(), &status), 0);
    // The mask includes the setuid, setgid and sticky bits, so none of those may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(files.makePrivateFolder(path("private")), std::errc::file_exists);

    // A link planted under the name is not followed.
    std::filesystem::create_symlink(path("elsewhere"), path("planted"));
    // The link's target does not exist, so a check that followed the link would take the name for
    // free and create something at "elsewhere".
    EXPECT_EQ(files.makePrivateFolder(path("planted")), std::errc::file_exists);
    EXPECT_EQ(files.writeNewFile(path("planted"), bytesOf("x")), std::errc::file_exists);
    EXPECT_FALSE(std::filesystem::exists(path("elsewhere")));

    EXPECT_FALSE(files.writeNewFile(path("private/archive"), bytesOf("contents")));
    ASSERT_EQ(::lstat(path("private/archive").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(snapshotTree(path("private")).at("archive").contents, "contents");
    EXPECT_EQ(files.writeNewFile(path("private/archive"), bytesOf("other")), std::errc::file_exists);
}

TEST_F(LinuxBundleFilesTest, TheTemporaryRootIsTheCanonicalTmpdir) {
    std::filesystem::create_directories(path("real/tmp"));
    // TMPDIR is reached through this link, so returning the variable unchanged would not equal the
    // canonical path.
    std::filesystem::create_directory_symlink(path("real"), path("link"));
    ::setenv("TMPDIR", path("link/tmp").c_str(), 1);
    EXPECT_EQ(files.temporaryRoot(), std::filesystem::canonical(path("real/tmp")));
    ::setenv("TMPDIR", path("missing").c_str(), 1);
    // A TMPDIR that does not exist is treated like one that is not set.
    EXPECT_EQ(files.temporaryRoot(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(files.temporaryRoot(), "/tmp");
}

TEST_F(LinuxBundleFilesTest, CopiesKeepLinksAndDropUnsafeModeBits) {
    makeBundle("Source.app", "source");
    ::chmod(path("Source.app/Contents/MacOS/zovovazi-receiver").c_str(), 06777);
    ::chmod(path("Source.app/Contents/Resources").c_str(), 01777);
    // The link points outside the bundle. The copy must hold a link with the same target, not the
    // contents of that file.
    std::filesystem::create_symlink("/etc/passwd", path("Source.app/Contents/Resources/outward"));

    ASSERT_FALSE(files.copyTree(path("Source.app"), path("Copy.app")));
    // The expectation is the source itself with two modes corrected, so any other difference in
    // the copy fails the comparison.
    FileTree expected = snapshotTree(path("Source.app"));
    expected.at("Contents/MacOS/zovovazi-receiver").mode = 0755;
    expected.at("Contents/Resources").mode = 0755;
    EXPECT_EQ(snapshotTree(path("Copy.app")), expected);
    // Confirms that the tree really contained links; otherwise the comparison would say nothing
    // about them.
    EXPECT_EQ(expected.at("Contents/Current").type, 'l');
    EXPECT_EQ(expected.at("Contents/Resources/outward").contents, "/etc/passwd");
}

TEST_F(LinuxBundleFilesTest, ACopyRefusesOtherItemsAndExistingNames) {
    makeBundle("Source.app", "source");
    // A pipe is neither file, folder nor link. Opening one to read can block until a writer
    // appears, so the copy has to refuse it.
    ASSERT_EQ(::mkfifo(path("Source.app/Contents/fifo").c_str(), 0644), 0);
    EXPECT_EQ(files.copyTree(path("Source.app"), path("Copy.app")), std::errc::not_supported);
    // With the pipe gone, the existing name is the one reason left for the next copy to fail.
    std::filesystem::remove(path("Source.app/Contents/fifo"));
    std::filesystem::create_directory(path("Taken.app"));
    EXPECT_EQ(files.copyTree(path("Source.app"), path("Taken.app")), std::errc::file_exists);
}

TEST_F(LinuxBundleFilesTest, RemovingATreeTakesLockedFoldersAndLeavesLinkTargets) {
    makeBundle("Old.app", "old");
    std::filesystem::create_directory(path("kept"));
    std::ofstream(path("kept/file")) << "kept";
    // Following this link while removing would delete the kept file.
    std::filesystem::create_directory_symlink(path("kept"), path("Old.app/Contents/link"));
    ::chmod(path("Old.app/Contents/Resources").c_str(), 0500);
    files.removeTree(path("Old.app"));
    EXPECT_FALSE(files.exists(path("Old.app")));
    EXPECT_TRUE(std::filesystem::exists(path("kept/file")));
}

TEST_F(LinuxBundleFilesTest, OnlyRegularFilesThatMayBeExecutedAreExecutable) {
    makeBundle("Bundle.app", "x");
    const std::string executable = path("Bundle.app/Contents/MacOS/zovovazi-receiver");
    EXPECT_FALSE(files.checkExecutable(executable));
    EXPECT_EQ(files.checkExecutable(path("Bundle.app/Contents/Info.plist")), std::errc::permission_denied);
    // Folders usually carry execute bits, meaning they may be searched, so looking at the mode
    // alone would accept this one.
    EXPECT_EQ(files.checkExecutable(path("Bundle.app/Contents/MacOS")), std::errc::permission_denied);
    std::filesystem::create_symlink(executable, path("link"));
    // The link leads to a program that passes when named directly, but a link is not a regular
    // file and is not followed here.
    EXPECT_EQ(files.checkExecutable(path("link")), std::errc::permission_denied);
    EXPECT_EQ(files.checkExecutable(path("missing")), std::errc::no_such_file_or_directory);
}

TEST_F(LinuxBundleFilesTest, TheSwapTradesPlacesOrMovesIntoAFreeName) {
    makeBundle("Staged.app", "new");
    const FileTree staged = snapshotTree(path("Staged.app"));
    // Nothing stands under the target name yet, so this is a plain move.
    ASSERT_FALSE(files.swapIntoPlace(path("Staged.app"), path("Target.app")));
    EXPECT_EQ(snapshotTree(path("Target.app")), staged);
    EXPECT_FALSE(files.exists(path("Staged.app")));

    makeBundle("Staged.app", "newer");
    const FileTree newer = snapshotTree(path("Staged.app"));
    // Now both names are taken. The new bundle ends up at the target, and the old one is gone
    // afterwards, as the folder listing below shows.
    ASSERT_FALSE(files.swapIntoPlace(path("Staged.app"), path("Target.app")));
    EXPECT_EQ(snapshotTree(path("Target.app")), newer);
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"Target.app"});
}

// A file system that cannot trade places, and may refuse one of the moves.
struct ExchangelessRename {
    int failingMove = -1;  // the index of the move that fails; -1 for none
    // Counts moves without the exchange flag, including the refused one; exchange attempts return
    // before reaching it.
    int attempts = 0;
    std::vector<std::pair<std::string, std::string>> moves;

    int operator()(const char* from, const char* to, unsigned int flags) {
        // EINVAL is what renameat2 reports when the file system does not support the flag.
        if ((flags & RENAME_EXCHANGE) != 0) {
            errno = EINVAL;
            return -1;
        }
        // The count is compared before it is raised, so the first move has index 0, and -1 never
        // matches.
        if (attempts++ == failingMove) {
            errno = EIO;
            return -1;
        }
        // Refused moves return earlier, so this list holds just those passed on to the system.
        moves.emplace_back(from, to);
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
    }
};

TEST_F(LinuxBundleFilesTest, WithoutExchangeTheOldBundleGoesAsideAndComesBackOnFailure) {
    makeBundle("Target.app", "old");
    const FileTree old = snapshotTree(path("Target.app"));

    // Move 0 takes the old bundle aside, move 1 should bring in the new one and fails, and move 2
    // puts the old one back. Two moves are therefore recorded, the second ending at the target.
    ExchangelessRename failing{1, 0, {}};
    // The lambda refers to the object above, so that its counters can be read here afterwards; it
    // must outlive the files object.
    LinuxBundleFiles failingFiles([&failing](const char* from, const char* to, unsigned int flags) {
        return failing(from, to, flags);
    });
    makeBundle("Staged.app", "new");
    const FileTree staged = snapshotTree(path("Staged.app"));
    EXPECT_EQ(failingFiles.swapIntoPlace(path("Staged.app"), path("Target.app")), std::errc::io_error);
    EXPECT_EQ(snapshotTree(path("Target.app")), old);
    EXPECT_EQ(snapshotTree(path("Staged.app")), staged);
    ASSERT_EQ(failing.moves.size(), 2u);
    EXPECT_EQ(failing.moves[1].second, path("Target.app"));

    ExchangelessRename working;
    LinuxBundleFiles workingFiles([&working](const char* from, const char* to, unsigned int flags) {
        return working(from, to, flags);
    });
    // Uses the staged bundle that the failed attempt left untouched.
    ASSERT_FALSE(workingFiles.swapIntoPlace(path("Staged.app"), path("Target.app")));
    EXPECT_EQ(snapshotTree(path("Target.app")), staged);
    // The old bundle that was moved aside must be gone as well.
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"Target.app"});
}

TEST_F(LinuxBundleFilesTest, FoldersTellWhetherTheyMayBeWritten) {
    EXPECT_TRUE(files.isWritableFolder(folder.path()));
    EXPECT_FALSE(files.isWritableFolder(path("missing")));
    std::ofstream(path("file")) << "x";
    EXPECT_FALSE(files.isWritableFolder(path("file")));
    EXPECT_FALSE(files.isOnReadOnlyMount(folder.path()));
    EXPECT_TRUE(files.isRealFolder(folder.path()));
    std::filesystem::create_directory_symlink(folder.path(), path("link"));
    // A link to a folder does not count as a real folder, although the name exists.
    EXPECT_FALSE(files.isRealFolder(path("link")));
    EXPECT_TRUE(files.exists(path("link")));
}

}  // namespace
}  // namespace zovovazi::testing
