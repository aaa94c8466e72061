/*
 * Builds zip archives in memory, writes them beside an empty destination folder and checks what
 * the extractor unpacks, refuses or reports. Each extraction goes through the fixture's extract,
 * which replaces the previous archive, while the destination keeps its contents until a test
 * empties it. Results are compared as a snapshot of the tree with type, mode and contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/LibarchiveZipExtractor.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UpdateBundles.h"
#include "tests/support/ZipArchive.h"

namespace zovovazi::testing {
namespace {

// Allows 1000 entries and 1048576 unpacked bytes, well above what the tests need unless they set
// their own limits.
constexpr ArchiveLimits kRoomy{1000, 1 << 20};

class LibarchiveZipExtractorTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directory(destination); }

    // The archive lies outside the destination, so it never shows up in a snapshot. The stream is
    // closed before extraction starts.
    ArchiveExtraction extract(const std::vector<ZipEntry>& entries, ArchiveLimits limits = kRoomy) {
        const std::string archive = folder.path() + "/archive.zip";
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << textOf(makeZipArchive(entries));
        return extractor.extractZip(archive, destination, limits);
    }

    // Must be declared before the destination, whose initializer uses its path.
    TemporaryDirectory folder;
    const std::string destination = folder.path() + "/unpacked";
    LibarchiveZipExtractor extractor;
};

TEST_F(LibarchiveZipExtractorTest, UnpacksFilesFoldersAndLinksWithoutUnsafeModeBits) {
    std::vector<ZipEntry> entries = bundleEntries(BundleDescription{});
    // 06777 carries the setuid and setgid bits and lets everyone write; the sticky folder below is
    // open to everyone too. Both are expected to come out as 0755.
    entries.push_back(ZipEntry::file("ZovovaziMac.app/Contents/MacOS/setuid", "x", 06777));
    entries.push_back(ZipEntry::directory("ZovovaziMac.app/Shared/", 01777));
    ASSERT_EQ(extract(entries), ArchiveExtraction::extracted);

    const FileTree tree = snapshotTree(destination);
    EXPECT_EQ(tree.at("ZovovaziMac.app/Contents/MacOS/zovovazi-receiver"),
              (TreeItem{'f', 0755, kMarkerProgram}));
    EXPECT_EQ(tree.at("ZovovaziMac.app/Contents/Resources/build.txt"), (TreeItem{'f', 0644, "new"}));
    EXPECT_EQ(tree.at("ZovovaziMac.app/Contents/Current"), (TreeItem{'l', 0, "Resources/build.txt"}));
    EXPECT_EQ(tree.at("ZovovaziMac.app/Contents/MacOS/setuid").mode, 0755u);
    EXPECT_EQ(tree.at("ZovovaziMac.app/Shared").mode, 0755u);
}

TEST_F(LibarchiveZipExtractorTest, NothingIsWrittenThroughALinkOrOverAnExistingItem) {
    // The link stays inside the destination and would do no harm alone. It is the file whose path
    // passes through the link that is refused.
    EXPECT_EQ(extract({ZipEntry::directory("B/Contents/"), ZipEntry::link("B/inside", "Contents"),
                       ZipEntry::file("B/inside/x", "through")}),
              ArchiveExtraction::refusedEntry);
    EXPECT_FALSE(std::filesystem::exists(destination + "/B/Contents/x"));

    // Starts afresh, so that nothing from the refused archive can affect the next result.
    std::filesystem::remove_all(destination);
    std::filesystem::create_directory(destination);
    // A repeated name does not fail the extraction: the first contents stay and the second are
    // dropped.
    EXPECT_EQ(extract({ZipEntry::file("A/file", "first"), ZipEntry::file("A/file", "second")}),
              ArchiveExtraction::extracted);
    EXPECT_EQ(snapshotTree(destination).at("A/file").contents, "first");
}

TEST_F(LibarchiveZipExtractorTest, RefusesUnsafeNamesAndWhatPassesItsLimits) {
    EXPECT_EQ(extract({ZipEntry::file("A/../../x", "x")}), ArchiveExtraction::refusedEntry);
    // Seen from folder A, "../.." is the parent of the destination, so the link would lead
    // outside.
    EXPECT_EQ(extract({ZipEntry::link("A/up", "../..")}), ArchiveExtraction::refusedEntry);

    // Four entries, counting the folder, with 5 + 5 + 1 = 11 bytes. Limits of 3 entries or 10
    // bytes are each one too low, and exactly 4 and 11 pass, so both limits are inclusive.
    const std::vector<ZipEntry> four{ZipEntry::directory("A/"), ZipEntry::file("A/1", "12345"),
                                     ZipEntry::file("A/2", "12345"), ZipEntry::file("A/3", "1")};
    std::filesystem::remove_all(destination);
    std::filesystem::create_directory(destination);
    EXPECT_EQ(extract(four, ArchiveLimits{3, 1000}), ArchiveExtraction::tooManyEntries);
    std::filesystem::remove_all(destination);
    std::filesystem::create_directory(destination);
    EXPECT_EQ(extract(four, ArchiveLimits{4, 10}), ArchiveExtraction::tooLarge);
    std::filesystem::remove_all(destination);
    std::filesystem::create_directory(destination);
    EXPECT_EQ(extract(four, ArchiveLimits{4, 11}), ArchiveExtraction::extracted);
}

TEST_F(LibarchiveZipExtractorTest, OnlyZipArchivesAreRead) {
    const std::string notZip = folder.path() + "/archive.tar";
    std::ofstream(notZip) << "this is no archive at all, just some text that is long enough to look at";
    // A file that is no archive and a file that does not exist give the same result.
    EXPECT_EQ(extractor.extractZip(notZip, destination, kRoomy), ArchiveExtraction::unreadable);
    EXPECT_EQ(extractor.extractZip(folder.path() + "/missing.zip", destination, kRoomy),
              ArchiveExtraction::unreadable);
}

}  // namespace
}  // namespace zovovazi::testing
