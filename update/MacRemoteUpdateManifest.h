#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zovovazi {

// What the update server says of its newest build.
struct MacRemoteUpdateManifest {
    // Marketing version, only shown to the user; never empty.
    std::string version;
    // Build number, at least 1: the one value that is compared.
    std::int64_t build = 1;
    // Controller protocol of the build, at least 1; kept, read by no decision.
    std::int64_t protocolVersion = 1;
    // The disk image offered in the browser after a failed installation.
    std::string dmgURL;
    // The archive that is installed.
    std::string zipURL;
    // The archive's SHA-256 digest in lower-case hexadecimal, or empty.
    std::string sha256;
    std::string releaseNotes;

    // The manifest in the bytes of a JSON object; none when the bytes break any rule. The update server
    // (host[:port]) gives the default download addresses.
    static std::optional<MacRemoteUpdateManifest> parse(std::string_view bytes, std::string_view updateHost);

    // Whether the manifest offers a build newer than the running one.
    bool offersUpdateOver(std::int64_t runningBuild) const { return build > runningBuild; }

    friend bool operator==(const MacRemoteUpdateManifest&, const MacRemoteUpdateManifest&) = default;
};

}  // namespace zovovazi
