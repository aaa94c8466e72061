#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/MacRemoteUpdateManifest.h"
#include "update/UpdateError.h"
#include "update/UpdateRequests.h"
#include "update/UpdateTarget.h"
#include "platform/ArchiveExtractor.h"
#include "platform/BundleFiles.h"
#include "platform/Cryptography.h"

namespace zovovazi {

// The bundle identifier every update package must carry.
inline constexpr std::string_view kUpdateBundleIdentifier = "net.zovovazi.mac";

// What may be unpacked of one archive.
inline constexpr ArchiveLimits kUpdateArchiveLimits{100'000, 1024ULL * 1024 * 1024};

// Everything an installation needs, copied off the main thread.
struct UpdateInstallRequest {
    MacRemoteUpdateManifest manifest;
    DownloadedUpdate download;
    std::optional<Ed25519PublicKey> publicKey;
    // None outside a bundle.
    std::optional<RunningBundleLocation> runningBundle;
    std::int64_t runningBuild = 0;
    std::string applicationsFolder;
};

struct InstalledUpdate {
    std::string bundle;
    std::string executable;
};

// Checks a downloaded update and puts its bundle in place. Runs off the main thread and touches no
// receiver state.
class UpdateInstaller {
  public:
    virtual ~UpdateInstaller() = default;
    virtual UpdateOutcome<InstalledUpdate> install(const UpdateInstallRequest& request) = 0;
};

// The installation on real files: digest, signature, unpacking in a private temporary folder, identifier and
// build of the unpacked bundle, then the staged copy and the swap at the chosen target. Nothing is written
// before the digest and the signature pass; the temporary folder never outlives the installation.
class BundleUpdateInstaller final : public UpdateInstaller {
  public:
    BundleUpdateInstaller(Cryptography& cryptography, ArchiveExtractor& extractor, BundleFiles& files)
        : cryptography_(cryptography), extractor_(extractor), files_(files) {}

    UpdateOutcome<InstalledUpdate> install(const UpdateInstallRequest& request) override;

  private:
    // The checks before anything is written.
    std::optional<UpdateError> verifyDownload(const UpdateInstallRequest& request);
    // Unpacking and the checks of the unpacked bundle, in the temporary folder.
    UpdateOutcome<InstalledUpdate> unpackAndPlace(const UpdateInstallRequest& request,
                                                  const std::filesystem::path& temporary);

    Cryptography& cryptography_;
    ArchiveExtractor& extractor_;
    BundleFiles& files_;
};

}  // namespace zovovazi
