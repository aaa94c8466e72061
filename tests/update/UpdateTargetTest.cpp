/*
 * Checks the two decisions about where an update goes: whether a path lies on a mounted volume,
 * and which bundle is to be replaced. Both work on plain values handed in by the test, so no
 * volume has to be mounted and no folder made unwritable.
 */
#include <gtest/gtest.h>

#include "update/UpdateTarget.h"

namespace zovovazi::testing {
namespace {

TEST(UpdateTargetTest, MountedVolumesAreRemovableMediaFoldersOrReadOnlyMounts) {
    // The folder must match as a whole and at the start of the path: "/mediafoo" and
    // "/home/u/media" are ordinary places, and "/mnt" with nothing below it is not a volume
    // either. A read-only mount counts wherever it is, as the last two rows show for paths that
    // are refused further up.
    const struct {
        const char* path;
        bool readOnly;
        bool mounted;
    } cases[] = {
        {"/media/u/STICK/ZovovaziMac.app", false, true},
        {"/run/media/u/X/ZovovaziMac.app", false, true},
        {"/mnt/img/ZovovaziMac.app", false, true},
        {"/mediafoo/ZovovaziMac.app", false, false},
        {"/home/u/media/ZovovaziMac.app", false, false},
        {"/home/u/Downloads/ZovovaziMac.app", false, false},
        {"/run/mediax/ZovovaziMac.app", false, false},
        {"/mnt", false, false},
        {"/home/u/Downloads/ZovovaziMac.app", true, true},
        {"/mediafoo/ZovovaziMac.app", true, true},
    };
    for (const auto& c : cases) {
        // The Downloads and "/mediafoo" paths appear twice, so the trace has to name the flag as
        // well.
        SCOPED_TRACE(std::string(c.path) + (c.readOnly ? " read-only" : ""));
        EXPECT_EQ(isOnMountedVolume(c.path, c.readOnly), c.mounted);
    }
}

TEST(UpdateTargetTest, TheRunningBundleIsReplacedInPlaceOnlyWhenTheApplicationsFolderCannotBeWritten) {
    const std::string apps = applicationsBundlePath("/opt");
    ASSERT_EQ(apps, "/opt/ZovovaziMac.app");
    const std::string home = "/home/u/Apps/ZovovaziMac.app";
    const std::string stick = "/media/u/STICK/ZovovaziMac.app";
    // Only one row gives the home bundle: the applications folder cannot be written, the running
    // bundle's folder can, and the bundle is not on a volume. Changing any one of these leads back
    // to the applications folder, even when that is not writable, as in "from home, neither
    // writable".
    const struct {
        const char* name;
        std::optional<RunningBundleLocation> running;
        bool runningFolderWritable;
        bool applicationsWritable;
        std::string target;
    } cases[] = {
        {"outside a bundle", std::nullopt, true, true, apps},
        {"outside a bundle, nothing writable", std::nullopt, false, false, apps},
        {"already in the applications folder", RunningBundleLocation{apps, false}, true, true, apps},
        {"from home, applications writable", RunningBundleLocation{home, false}, true, true, apps},
        {"from home, applications not writable", RunningBundleLocation{home, false}, true, false, home},
        {"from home, neither writable", RunningBundleLocation{home, false}, false, false, apps},
        {"from a stick, applications not writable", RunningBundleLocation{stick, true}, true, false, apps},
        {"from a read-only folder at home", RunningBundleLocation{home, true}, true, false, apps},
        {"from a stick, applications writable", RunningBundleLocation{stick, true}, true, true, apps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last value is the path returned whenever the running bundle is not replaced in
        // place.
        EXPECT_EQ(chooseUpdateTarget({c.running, c.runningFolderWritable, c.applicationsWritable, apps}),
                  c.target);
    }
}

}  // namespace
}  // namespace zovovazi::testing
