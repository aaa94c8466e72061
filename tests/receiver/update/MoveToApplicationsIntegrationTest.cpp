/*
 * Moves a real bundle from a volume folder into an applications folder and checks the files, the
 * reported action and the relaunch. Real file operations and, in most tests, a real launcher are
 * used, with a sleeping child process in the place of the old receiver. The new copy is put in
 * place, a shell is started that waits for the old process to end, and then the receiver asks to
 * be terminated. The failure tests break one of these steps and check what is left at the
 * destination and that the receiver keeps running. Some need mounts of their own and run in
 * private namespaces.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "update/UpdateTarget.h"
#include "platform/linux/LinuxBundleFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateNetworkTest.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/RelaunchProcesses.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UpdateBundles.h"

namespace zovovazi::testing {
namespace {

// Blanks, quotes and a command substitution: the relaunch must hand the path over as it is.
constexpr const char* kVolumeName = "STICK 'one' \"two\" $(touch pwned)";

// A mount of the test's own, undone when the object goes.
class ScopedMount {
  public:
    ScopedMount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
                const char* options = nullptr)
        : target_(target) {
        if (::mount(source.c_str(), target.c_str(), type, flags, options) != 0) {
            // The reason is taken straight after the failed call, before anything else can change
            // errno. The cleared target then marks the object as holding no mount.
            error_ = std::strerror(errno);
            target_.clear();
        }
    }
    ~ScopedMount() {
        // A failed mount has an empty target and nothing to undo. MNT_DETACH takes the mount out
        // of the tree at once, even if a file on it is still open.
        if (!target_.empty()) {
            ::umount2(target_.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the same target a second time.
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    // Makes the bind mount at the target read-only.
    bool remountReadOnly() {
        // Linux ignores the read-only flag on the call that creates a bind mount, so it takes this
        // second call. MS_BIND limits the change to this mount and leaves the file system below it
        // writable. On failure the mount stays and is still undone by the destructor.
        if (::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }
    bool mounted() const { return !target_.empty(); }
    const std::string& error() const { return error_; }

  private:
    std::string target_;
    std::string error_;
};

// A source bundle on a volume, an applications folder, the real files and launcher, and a stand-in for the
// old process whose end the relaunch waits for.
class MoveScene {
  public:
    MoveScene() {
        std::filesystem::create_directories(volume);
        std::filesystem::create_directories(applications);
        // The resource text "source" differs from the "older" of the other bundle, so that a
        // comparison of the trees can tell the two apart.
        writeEntries(volume, bundleEntries(BundleDescription{.resource = "source"}));
    }

    // A receiver on the scene, started.
    std::unique_ptr<ReceiverHarness> startReceiver(ProcessLauncher* launcherService = nullptr) {
        auto h = std::make_unique<ReceiverHarness>();
        // The harness keeps plain pointers to the scene's services, so the scene has to outlive
        // it. The tests declare the scene first for this reason.
        h->bundleFilesService = &files;
        h->launcherService = launcherService != nullptr ? launcherService : &launcher;
        h->runningBundle = RunningBundleLocation{source, true};
        h->applicationsFolder = applications;
        // The relaunch waits for the process with this number. With the test's own number it would
        // wait for the test to end.
        h->processIdentifier = standIn.pid();
        h->startPoweredOn();
        return h;
    }

    // An older build at the destination.
    void writeOlderDestination() {
        writeEntries(applications,
                     bundleEntries(BundleDescription{.version = "1.0", .build = "40", .resource = "older"}));
    }

    std::string destination() const { return applications + "/ZovovaziMac.app"; }

    // The paths below are built from this folder and from each other, so the order of these
    // members must stay as it is.
    TemporaryDirectory root;
    const std::string volume = root.path() + "/" + kVolumeName;
    const std::string source = volume + "/ZovovaziMac.app";
    const std::string applications = root.path() + "/Apps";
    LinuxBundleFiles files;
    RecordingLauncher launcher;
    ChildProcess standIn{"/bin/sleep", {"600"}};
};

// Compared with the names in the applications folder, so that a backup or staged copy left behind
// shows up as an extra name.
const std::vector<std::string> kOnlyTheBundle{"ZovovaziMac.app"};

TEST(MoveToApplicationsIntegrationTest, TheCopyTakesTheDestinationsPlaceAndStartsOnceTheOldProcessHasGone) {
    for (const bool olderDestination : {false, true}) {
        SCOPED_TRACE(olderDestination ? "an older destination" : "no destination");
        MoveScene scene;
        ASSERT_FALSE(scene.root.path().empty());
        ASSERT_TRUE(scene.standIn.isRunning());
        if (olderDestination) {
            scene.writeOlderDestination();
        }
        const std::unique_ptr<ReceiverHarness> h = scene.startReceiver();
        // A move that succeeds reports nothing, so the text from before must still be there
        // afterwards.
        const std::string lastAction = h->receiver().published().lastAction;
        h->receiver().installToApplicationsAndRelaunch();

        EXPECT_EQ(h->terminateCount, 1);
        EXPECT_EQ(h->receiver().published().lastAction, lastAction);
        EXPECT_TRUE(h->receiver().published().isReceiverEnabled);
        // The source's tree with its links, no backup and no staged copy beside it.
        EXPECT_EQ(snapshotTree(scene.destination()), snapshotTree(scene.source));
        EXPECT_EQ(folderNames(scene.applications), kOnlyTheBundle);

        ASSERT_EQ(scene.launcher.launched.size(), 1u);
        const std::int32_t relaunch = scene.launcher.launched[0];
        const std::string executable = scene.destination() + "/Contents/MacOS/zovovazi-receiver";
        // The started executable is expected to write its own path into this file, which proves
        // both that it ran and that the path arrived unchanged.
        const std::string marker = executable + ".started";
        // The process number and the path are passed as arguments, not put into the script text,
        // so the shell does not interpret the quotes and the substitution in the path. The probe
        // with signal 0 sends nothing and just tells whether the process exists.
        EXPECT_EQ(scene.launcher.argumentVectors[0],
                  (std::vector<std::string>{
                      "/bin/sh", "-c", "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\"",
                      "--", std::to_string(scene.standIn.pid()), executable}));
        // While the old process lives, the relaunch probes it and sleeps between probes.
        ASSERT_TRUE(waitFor([&] { return hasChildProcess(relaunch); }));
        EXPECT_FALSE(std::filesystem::exists(marker));
        ASSERT_TRUE(scene.standIn.terminate(5000));
        EXPECT_TRUE(waitFor([&] { return readWholeFile(marker) == executable; })) << readWholeFile(marker);
        int status = -1;
        // The shell replaces itself with the executable through exec and keeps its process number,
        // so the status read here is that of the new copy.
        EXPECT_EQ(::waitpid(relaunch, &status, 0), relaunch);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The substitution in the volume name would have created this file in the working
        // directory had a shell expanded it.
        EXPECT_FALSE(std::filesystem::exists("pwned"));
    }
}

TEST(MoveToApplicationsIntegrationTest, ACopyThatFailsLeavesTheDestinationAsItWas) {
    MoveScene scene;
    ASSERT_FALSE(scene.root.path().empty());
    scene.writeOlderDestination();
    // The copy refuses a named pipe, which makes it fail inside the bundle's tree and not at its
    // start.
    ASSERT_EQ(::mkfifo((scene.source + "/Contents/Resources/pipe").c_str(), 0644), 0);
    const FileTree destination = snapshotTree(scene.destination());
    const std::unique_ptr<ReceiverHarness> h = scene.startReceiver();
    h->receiver().installToApplicationsAndRelaunch();

    EXPECT_EQ(h->receiver().published().lastAction, "Move to /Applications failed: Operation not supported");
    EXPECT_EQ(snapshotTree(scene.destination()), destination);
    // What had been copied before the failure must be cleaned up as well.
    EXPECT_EQ(folderNames(scene.applications), kOnlyTheBundle);
    EXPECT_EQ(h->terminateCount, 0);
    EXPECT_TRUE(scene.launcher.launched.empty());
}

TEST(MoveToApplicationsIntegrationTest, ALaunchThatFailsKeepsTheReceiverRunningWithTheNewCopyInPlace) {
    MoveScene scene;
    ASSERT_FALSE(scene.root.path().empty());
    scene.writeOlderDestination();
    FakeProcessLauncher failing;
    // Stands for a system that cannot start another process at the moment; its text appears in the
    // report below.
    failing.result = LaunchResult{0, std::make_error_code(std::errc::resource_unavailable_try_again)};
    const std::unique_ptr<ReceiverHarness> h = scene.startReceiver(&failing);
    h->receiver().installToApplicationsAndRelaunch();

    EXPECT_EQ(
        h->receiver().published().lastAction,
        "Move to /Applications failed: the copy could not be started (Resource temporarily unavailable)");
    EXPECT_EQ(failing.launched.size(), 1u);
    // Terminating now would leave no receiver running at all, as nothing was started to take over.
    EXPECT_EQ(h->terminateCount, 0);
    EXPECT_TRUE(h->receiver().published().isReceiverEnabled);
    // The swap is not undone when the launch fails: the new copy stays and the older one is gone.
    EXPECT_EQ(snapshotTree(scene.destination()), snapshotTree(scene.source));
    EXPECT_EQ(folderNames(scene.applications), kOnlyTheBundle);
}

// Mounts of the test's own, in the private namespaces, where root ignores file modes.
class MoveToApplicationsOnMountsTest : public PrivateNetworkTest {
  protected:
    void SetUp() override {
        PrivateNetworkTest::SetUp();
        // The base class may skip or fail when the namespaces are not available, and its return
        // does not end this function by itself.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_FALSE(scene.root.path().empty());
    }

    MoveScene scene;
};

TEST_F(MoveToApplicationsOnMountsTest, AReadOnlyApplicationsFolderGivesTheSystemsReason) {
    scene.writeOlderDestination();
    // Binding the folder onto itself makes it a mount of its own, which can then be made
    // read-only. The older bundle has to be written before that.
    ScopedMount bind(scene.applications, scene.applications, nullptr, MS_BIND);
    ASSERT_TRUE(bind.mounted()) << bind.error();
    ASSERT_TRUE(bind.remountReadOnly()) << bind.error();
    const FileTree destination = snapshotTree(scene.destination());
    const std::unique_ptr<ReceiverHarness> h = scene.startReceiver();
    h->receiver().installToApplicationsAndRelaunch();

    EXPECT_EQ(h->receiver().published().lastAction, "Move to /Applications failed: Read-only file system");
    EXPECT_EQ(snapshotTree(scene.destination()), destination);
    EXPECT_EQ(folderNames(scene.applications), kOnlyTheBundle);
    EXPECT_EQ(h->terminateCount, 0);
}

TEST_F(MoveToApplicationsOnMountsTest, ACopyOnANoexecMountIsNeitherSwappedInNorStarted) {
    // The new file system hides what the folder held before, so the older bundle is written after
    // mounting. Files can be written here but not executed.
    ScopedMount tmpfs("tmpfs", scene.applications, "tmpfs", MS_NOEXEC, "mode=0755");
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.error();
    scene.writeOlderDestination();
    const FileTree destination = snapshotTree(scene.destination());
    const std::unique_ptr<ReceiverHarness> h = scene.startReceiver();
    h->receiver().installToApplicationsAndRelaunch();

    EXPECT_EQ(h->receiver().published().lastAction,
              "Move to /Applications failed: the copy could not be started (Permission denied)");
    // Unlike a launch that fails after the swap, this is found out beforehand, so the older bundle
    // is still in place and the launcher was not called.
    EXPECT_EQ(snapshotTree(scene.destination()), destination);
    EXPECT_EQ(folderNames(scene.applications), kOnlyTheBundle);
    EXPECT_EQ(h->terminateCount, 0);
    EXPECT_TRUE(scene.launcher.launched.empty());
    EXPECT_TRUE(h->receiver().published().isReceiverEnabled);
}

TEST_F(MoveToApplicationsOnMountsTest, ABundleOnAReadOnlyBindMountIsOnAMountedVolume) {
    // The same path is looked at before and after mounting, so the different answer comes from the
    // mount and not from the name of the folder.
    EXPECT_FALSE(locateBundle(scene.source, scene.files).onMountedVolume);
    ScopedMount bind(scene.volume, scene.volume, nullptr, MS_BIND);
    ASSERT_TRUE(bind.mounted()) << bind.error();
    ASSERT_TRUE(bind.remountReadOnly()) << bind.error();
    const RunningBundleLocation located = locateBundle(scene.source, scene.files);
    EXPECT_EQ(located.path, scene.source);
    EXPECT_TRUE(located.onMountedVolume);
}

}  // namespace
}  // namespace zovovazi::testing
