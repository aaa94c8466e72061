#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/MacRemoteUpdateManifest.h"
#include "update/UpdateError.h"
#include "platform/Bytes.h"
#include "platform/Cryptography.h"
#include "platform/HttpsClient.h"

// The requests of the updater: where they go, how they name the build, what they may cost.
namespace zovovazi {

// What no server may exceed: the size of each body, and how long a transfer may idle or last.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxArchiveBytes = 256 * 1024 * 1024;
inline constexpr std::size_t kMaxSignatureBytes = 1024;
inline constexpr double kManifestIdleTimeoutSeconds = 8;
inline constexpr double kManifestTotalTimeoutSeconds = 60;
inline constexpr double kArchiveIdleTimeoutSeconds = 60;
inline constexpr double kArchiveTotalTimeoutSeconds = 30 * 60;
inline constexpr double kSignatureTotalTimeoutSeconds = 60;

// The update server and the key that signs its archives, as the build configures them.
struct UpdateConfiguration {
    // host[:port] of the server of the manifest and of the default download addresses.
    std::string host;
    // None when the build has no key: then nothing can be installed.
    std::optional<Ed25519PublicKey> publicKey;
};

// The key written as 64 hexadecimal digits of either case; none for anything else, the empty text included.
std::optional<Ed25519PublicKey> parseUpdatePublicKey(std::string_view hex);

// An absolute https address with a host: the scheme "https" (of either case), "//", a non-empty
// authority, and printable ASCII without blanks throughout.
bool isHttpsURL(std::string_view text);

std::string manifestURL(std::string_view host);
std::string defaultDiskImageURL(std::string_view host);
std::string defaultArchiveURL(std::string_view host);
// The address of the archive's detached signature.
std::string signatureURL(std::string_view archiveURL);

// "ZovovaziMac/<build> (Proto/1)" for the manifest; "ZovovaziMac/<build>" for the downloads.
std::string manifestUserAgent(std::int64_t build);
std::string archiveUserAgent(std::int64_t build);

// The URL error of a failed transfer.
UpdateError urlErrorOf(const HttpsFailure& failure);

// One manifest request: the manifest, or a URL error (badURL without a usable host, badServerResponse for a
// status outside 200 to 299, cannotParseResponse for a body that gives no manifest, or the transport's).
UpdateOutcome<MacRemoteUpdateManifest> fetchRemoteUpdateManifest(HttpsClient& client, std::string_view host,
                                                                 std::int64_t runningBuild);

struct DownloadedUpdate {
    Bytes archive;
    // None when the signature could not be downloaded.
    std::optional<Bytes> signature;
};

// The archive at the https address, then its signature beside it. A failure of the archive's download is a
// URL error; a missing signature is left for the installer to refuse.
UpdateOutcome<DownloadedUpdate> downloadUpdateArchive(HttpsClient& client, const std::string& archiveURL,
                                                      std::int64_t runningBuild);

}  // namespace zovovazi
