/*
 * Checks the naming and lookup helpers behind placing a bundle: the relaunch arguments, the staged
 * copy's path and the executable named by an Info.plist. The first two are checked on values
 * alone; the last works on a bundle written to a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "update/BundlePlacement.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UpdateBundles.h"

namespace zovovazi::testing {
namespace {

TEST(BundlePlacementTest, TheRelaunchHandsThePidAndPathToTheScriptAsPositionalArguments) {
    const std::vector<std::string> expected{
        "/bin/sh", "-c",   "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\"",
        "--",      "4242", "/opt/My $(x) 'App'/ZovovaziMac.app/Contents/MacOS/zovovazi-receiver"};
    // The path holds a blank, "$(x)" and quotes, which a shell would split or expand if they were
    // pasted into the script; as an argument of its own it must come through unchanged.
    EXPECT_EQ(relaunchArguments(4242, "/opt/My $(x) 'App'/ZovovaziMac.app/Contents/MacOS/zovovazi-receiver"),
              expected);
}

TEST(BundlePlacementTest, StagedCopiesAreFreshHiddenSiblingsOfTheTarget) {
    const std::filesystem::path first = stagedCopyPath("/opt/ZovovaziMac.app");
    const std::filesystem::path second = stagedCopyPath("/opt/ZovovaziMac.app");
    EXPECT_EQ(first.parent_path(), "/opt");
    EXPECT_TRUE(first.filename().string().starts_with(".ZovovaziMac-upd-"));
    EXPECT_EQ(first.extension(), ".app");
    // The sample name stands in for the random part: only the length, with eight characters after
    // "upd-", can be compared.
    EXPECT_EQ(first.filename().string().size(), std::string(".ZovovaziMac-upd-12345678.app").size());
    EXPECT_NE(first, second);
}

TEST(BundlePlacementTest, TheExecutableIsAPlainNameInContentsMacOS) {
    TemporaryDirectory folder;
    // A blank is allowed in a name, a slash anywhere is not.
    const struct {
        const char* executable;
        bool plain;
    } cases[] = {
        {"zovovazi-receiver", true}, {"with blank", true}, {"", false},        {".", false}, {"..", false},
        {"../../bin/sh", false},     {"/bin/sh", false},   {"MacOS/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        const std::string bundle = folder.path() + "/ZovovaziMac.app";
        // Starts each case without the previous one's Info.plist. No Contents/MacOS is made, so
        // the answer rests on the name alone.
        std::filesystem::remove_all(bundle);
        std::filesystem::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/Info.plist")
            << infoPlist(BundleDescription{.executable = c.executable});
        const std::optional<std::filesystem::path> executable = bundleExecutablePath(bundle);
        ASSERT_EQ(executable.has_value(), c.plain);
        if (executable) {
            EXPECT_EQ(*executable, bundle + "/Contents/MacOS/" + c.executable);
        }
    }
    // The bundle folder itself stays, so only the unreadable property list can be the cause.
    std::filesystem::remove(folder.path() + "/ZovovaziMac.app/Contents/Info.plist");
    EXPECT_FALSE(bundleExecutablePath(folder.path() + "/ZovovaziMac.app"));
}

}  // namespace
}  // namespace zovovazi::testing
