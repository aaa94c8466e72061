/*
 * Pins down which JSON texts give an update manifest and what its fields hold. Version and build
 * are required, and a bad value in either means no manifest at all; protocol version, addresses,
 * hash and notes fall back to a default instead. The tests feed literal JSON through one helper
 * with a fixed host, except the last, which sets a build by hand and compares it with installed
 * ones.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/MacRemoteUpdateManifest.h"

namespace zovovazi::testing {
namespace {

// Carries a port, so that the default addresses are seen to keep it.
constexpr std::string_view kHost = "updates.test:8443";

std::optional<MacRemoteUpdateManifest> parse(const std::string& json) {
    return MacRemoteUpdateManifest::parse(json, kHost);
}

// One JSON text with the build it must give; the name shows up in the trace when the case fails.
struct BuildCase {
    const char* name;
    std::string json;
    std::optional<std::int64_t> build;  // none: no manifest
};

TEST(MacRemoteUpdateManifestTest, VersionAndBuildDecideWhetherThereIsAManifest) {
    // The limits lie around 2^63: 9223372036854775807 is the largest build accepted, and one more
    // is refused whether written as an integer, a text or a real. 51.0 counts as 51, while 51.5 is
    // refused rather than rounded. Zero and negative builds are refused too, although they are
    // valid integers.
    const BuildCase cases[] = {
        {"number", R"({"version":"1.2","build":51})", 51},
        {"text with blanks", R"({"version":"1.2","build":" 51 \n"})", 51},
        {"text with plus", R"({"version":"1.2","build":"+51"})", 51},
        {"integral real", R"({"version":"1.2","build":51.0})", 51},
        {"largest", R"({"version":"1.2","build":9223372036854775807})", INT64_MAX},
        {"largest text", R"({"version":"1.2","build":"9223372036854775807"})", INT64_MAX},
        {"fraction", R"({"version":"1.2","build":51.5})", std::nullopt},
        {"exponent beyond 64 bits", R"({"version":"1.2","build":1e19})", std::nullopt},
        {"two to the 63", R"({"version":"1.2","build":9223372036854775808})", std::nullopt},
        {"two to the 63 as text", R"({"version":"1.2","build":"9223372036854775808"})", std::nullopt},
        {"two to the 63 as real", R"({"version":"1.2","build":9.223372036854775808e18})", std::nullopt},
        {"letters after digits", R"({"version":"1.2","build":"51a"})", std::nullopt},
        {"empty text", R"({"version":"1.2","build":""})", std::nullopt},
        {"zero", R"({"version":"1.2","build":0})", std::nullopt},
        {"negative", R"({"version":"1.2","build":-3})", std::nullopt},
        {"true", R"({"version":"1.2","build":true})", std::nullopt},
        {"array", R"({"version":"1.2","build":[51]})", std::nullopt},
        {"null", R"({"version":"1.2","build":null})", std::nullopt},
        {"missing", R"({"version":"1.2"})", std::nullopt},
        {"missing version", R"({"build":51})", std::nullopt},
        {"blank version", R"({"version":" \t\n","build":51})", std::nullopt},
        {"version of another type", R"({"version":12,"build":51})", std::nullopt},
        {"keys are case-sensitive", R"({"Version":"1.2","Build":51})", std::nullopt},
        {"not JSON", "version=1.2", std::nullopt},
        {"top level array", R"([{"version":"1.2","build":51}])", std::nullopt},
        {"ill-formed UTF-8", "{\"version\":\"1.\xff\",\"build\":51}", std::nullopt},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MacRemoteUpdateManifest> manifest = parse(c.json);
        // Stops the test at the first mismatch, so the build below is read only when both sides
        // have one.
        ASSERT_EQ(manifest.has_value(), c.build.has_value());
        if (manifest) {
            EXPECT_EQ(manifest->build, *c.build);
            EXPECT_EQ(manifest->version, "1.2");
        }
    }
}

TEST(MacRemoteUpdateManifestTest, ProtocolVersionBelowTwoOrUnreadableIsOne) {
    // Each value is pasted into the JSON as it stands, so the inner quotes decide between text and
    // number. " 7" with its blank gives 1, whereas a build written as text may have blanks around
    // it.
    const std::pair<const char*, std::int64_t> cases[] = {
        {R"(7)", 7},  {R"("7")", 7},   {R"(7.0)", 7},  {R"(2)", 2},   {R"(1)", 1},    {R"(0)", 1},
        {R"(-1)", 1}, {R"("abc")", 1}, {R"(" 7")", 1}, {R"(7.5)", 1}, {R"(true)", 1},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        const auto manifest =
            parse(std::string(R"({"version":"2.0","build":60,"protocolVersion":)") + value + "}");
        // An unusable protocol version must not cost the manifest.
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->protocolVersion, expected);
    }
    // A missing key gives the same 1 as an unreadable value.
    EXPECT_EQ(parse(R"({"version":"2.0","build":60})")->protocolVersion, 1);
}

TEST(MacRemoteUpdateManifestTest, OptionalTextsAreTrimmedWithDefaultsOnTheUpdateServer) {
    // Blanks and line breaks around each text go, the hash turns to lower case and the unknown key
    // "extra" is ignored.
    const auto full = parse(R"({"version":" 2.0 ","build":"60","downloadURL":" https://cdn.test/a.dmg ",
        "zipURL":"https://cdn.test/a.zip\n","sha256":" ABCdef0123 ","releaseNotes":"  Faster.\n","extra":1})");
    ASSERT_TRUE(full);
    // The 1 after the build is the protocol version, which this JSON leaves out.
    EXPECT_EQ(*full, (MacRemoteUpdateManifest{"2.0", 60, 1, "https://cdn.test/a.dmg",
                                              "https://cdn.test/a.zip", "abcdef0123", "Faster."}));

    // A blank address counts as missing, and so does a value of the wrong type: neither makes the
    // manifest invalid.
    const auto defaults = parse(R"({"version":"2.0","build":60,"downloadURL":"  ","zipURL":7,"sha256":false,
        "releaseNotes":["x"]})");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->dmgURL, "https://updates.test:8443/ZovovaziMac.dmg");
    EXPECT_EQ(defaults->zipURL, "https://updates.test:8443/ZovovaziMac.zip");
    EXPECT_EQ(defaults->sha256, "");
    EXPECT_EQ(defaults->releaseNotes, "");
}

// An equal build is no update, which keeps an installed version from being offered again. The
// installed build may even be negative.
TEST(MacRemoteUpdateManifestTest, OnlyAStrictlyGreaterBuildOffersAnUpdate) {
    MacRemoteUpdateManifest manifest;
    manifest.build = 51;
    EXPECT_TRUE(manifest.offersUpdateOver(50));
    EXPECT_FALSE(manifest.offersUpdateOver(51));
    EXPECT_FALSE(manifest.offersUpdateOver(52));
    EXPECT_TRUE(manifest.offersUpdateOver(-7));
}

}  // namespace
}  // namespace zovovazi::testing
