/*
 * Checks, without unpacking anything, which archive entries isSafeArchiveEntry accepts. A single
 * table pairs entry headers with the expected verdict, and one loop runs through it. To cover a
 * new path or link shape, add a row.
 */
#include <gtest/gtest.h>

#include "platform/ArchiveExtractor.h"

namespace zovovazi::testing {
namespace {

TEST(ArchiveEntryCheckTest, OnlyRelativeFilesFoldersAndInwardLinksMayBeUnpacked) {
    using enum ArchiveEntryType;
    // Each row gives path, type, link target and verdict. A link target counts from the link's own
    // folder: from ZovovaziMac.app/Contents, ".." ends at ZovovaziMac.app and is accepted, while
    // "../.." leaves it and is refused. "a/b/.." is refused although it would resolve to "a".
    const struct {
        ArchiveEntryHeader entry;
        bool safe;
    } cases[] = {
        {{"ZovovaziMac.app/", directory, ""}, true},
        {{"ZovovaziMac.app/Contents/Info.plist", regularFile, ""}, true},
        {{"./ZovovaziMac.app/Contents//MacOS/x", regularFile, ""}, true},
        {{"../x", regularFile, ""}, false},
        {{"/abs", regularFile, ""}, false},
        {{"/etc/", directory, ""}, false},
        {{"a/../../x", regularFile, ""}, false},
        {{"a/b/..", directory, ""}, false},
        {{"", regularFile, ""}, false},
        {{".", directory, ""}, false},
        {{"./", directory, ""}, false},
        {{"ZovovaziMac.app/Contents/Current", symbolicLink, "Versions/A"}, true},
        {{"ZovovaziMac.app/Contents/Frameworks/lib.so", symbolicLink, "../MacOS/lib.so"}, true},
        {{"ZovovaziMac.app/Contents/Self", symbolicLink, ".."}, true},
        {{"ZovovaziMac.app/Contents/Up", symbolicLink, "../.."}, false},
        {{"ZovovaziMac.app/Contents/Out", symbolicLink, "../../Other.app/x"}, false},
        {{"ZovovaziMac.app/Contents/Far", symbolicLink, "../../../../../etc/passwd"}, false},
        {{"ZovovaziMac.app/Contents/Etc", symbolicLink, "/etc"}, false},
        {{"ZovovaziMac.app/Contents/Empty", symbolicLink, ""}, false},
        {{"link", symbolicLink, "ZovovaziMac.app"}, false},
        {{"../link", symbolicLink, "x"}, false},
        {{"ZovovaziMac.app/Contents/MacOS/copy", hardLink, ""}, false},
        {{"ZovovaziMac.app/Contents/fifo", other, ""}, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as the loop goes on after a mismatch.
        SCOPED_TRACE(c.entry.name + " -> " + c.entry.linkTarget);
        EXPECT_EQ(isSafeArchiveEntry(c.entry), c.safe);
    }
}

}  // namespace
}  // namespace zovovazi::testing
