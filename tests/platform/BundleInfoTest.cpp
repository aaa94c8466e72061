/*
 * Checks how bundle information is parsed from property lists, read from disk and located from an
 * executable's path. Text goes through the parser into a dictionary that BundleInfo wraps, and the
 * version helpers then read from that. The file tests put real files, a directory and a FIFO in a
 * temporary folder, and the last test works on path strings alone before it looks at the running
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/BundleInfo.h"
#include "platform/PropertyList.h"
#include "platform/RunningBundle.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {
namespace {

// Holds one value of each scalar kind, a build number padded with spaces, and an array, which is
// not a scalar.
constexpr std::string_view kXmlPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>net.zovovazi.mac</string>
  <key>CFBundleVersion</key><string> 61 </string>
  <key>Count</key><integer>-3</integer>
  <key>Ratio</key><real>0.5</real>
  <key>Flag</key><true/>
  <key>List</key><array><string>x</string></array>
</dict>
</plist>)";

TEST(BundleInfoTest, PropertyListsGiveTheirScalarValues) {
    const std::optional<BundleInfo::Dictionary> dictionary = parsePropertyListDictionary(kXmlPlist);
    ASSERT_TRUE(dictionary);
    const BundleInfo info(*dictionary);
    EXPECT_EQ(info.string(kBundleIdentifierKey), "net.zovovazi.mac");
    // The text " 61 " must be read as the number 61 despite its spaces.
    EXPECT_EQ(currentMacBuildVersion(info), 61);
    // The dictionary has no marketing version, so this value has to come from elsewhere than the
    // list.
    EXPECT_EQ(currentMarketingVersion(info), "1.0.1");
    EXPECT_EQ(std::get<std::int64_t>(*info.value("Count")), -3);
    EXPECT_EQ(std::get<double>(*info.value("Ratio")), 0.5);
    EXPECT_EQ(std::get<bool>(*info.value("Flag")), true);
    // The key is in the XML, but its array is dropped, so the lookup gives null as for an absent
    // key.
    EXPECT_EQ(info.value("List"), nullptr);
}

TEST(BundleInfoTest, OnlyADictionaryAtTheTopIsABundleInformationFile) {
    EXPECT_FALSE(parsePropertyListDictionary(""));
    EXPECT_FALSE(parsePropertyListDictionary("not a property list"));
    EXPECT_FALSE(parsePropertyListDictionary(R"(<plist version="1.0"><array/></plist>)"));
    EXPECT_FALSE(parsePropertyListDictionary(R"(<plist version="1.0"><dict><key>A</key>)"));
    // An empty dictionary is still a valid result, distinct from the failures above.
    EXPECT_TRUE(parsePropertyListDictionary(R"(<plist version="1.0"><dict/></plist>)"));
}

TEST(BundleInfoTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    TemporaryDirectory folder;
    const std::string file = folder.path() + "/Info.plist";
    std::ofstream(file) << kXmlPlist;
    EXPECT_TRUE(readPropertyListDictionary(file));
    EXPECT_FALSE(readPropertyListDictionary(folder.path() + "/missing.plist"));
    EXPECT_FALSE(readPropertyListDictionary(folder.path()));
    const std::string fifo = folder.path() + "/fifo";
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readPropertyListDictionary(fifo));
    const std::string large = folder.path() + "/large.plist";
    // The padding goes in just behind "<dict>", whose six characters explain the 6. Whitespace
    // there leaves the XML well formed, so only the size can cause the refusal.
    std::ofstream(large) << std::string(kXmlPlist).insert(kXmlPlist.find("<dict>") + 6,
                                                          std::string(kMaxPropertyListBytes, ' '));
    EXPECT_FALSE(readPropertyListDictionary(large));
}

TEST(BundleInfoTest, ABundleHoldsItsExecutableInContentsMacOS) {
    // A null second entry means that no bundle may be found. The refused paths lack MacOS, lack
    // the .app ending, have no name before it, lie outside any bundle or are relative.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/ZovovaziMac.app/Contents/MacOS/zovovazi-receiver", "/opt/ZovovaziMac.app"},
        {"/media/u/My Stick/Other Name.app/Contents/MacOS/x", "/media/u/My Stick/Other Name.app"},
        {"/opt/ZovovaziMac.app/Contents/zovovazi-receiver", nullptr},
        {"/opt/ZovovaziMac/Contents/MacOS/zovovazi-receiver", nullptr},
        {"/opt/.app/Contents/MacOS/zovovazi-receiver", nullptr},
        {"/usr/bin/zovovazi-receiver", nullptr},
        {"ZovovaziMac.app/Contents/MacOS/zovovazi-receiver", nullptr},
    };
    for (const auto& [executable, bundle] : cases) {
        SCOPED_TRACE(executable);
        const std::optional<std::filesystem::path> found = bundleOfExecutable(executable);
        // Fatal, so that a path found unexpectedly is never compared with a null pointer.
        ASSERT_EQ(found.has_value(), bundle != nullptr);
        if (found) {
            EXPECT_EQ(*found, bundle);
        }
    }
    // The tests run outside a bundle: the build's own values.
    EXPECT_FALSE(runningBundle());
    EXPECT_EQ(BundleInfo::current().dictionary(), BundleInfo::built().dictionary());
}

}  // namespace
}  // namespace zovovazi::testing
