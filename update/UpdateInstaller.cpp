#include "update/UpdateInstaller.h"

#include "update/BundlePlacement.h"
#include "platform/PropertyList.h"
#include "platform/RunningBundle.h"
#include "platform/Unicode.h"
#include "platform/Uuid.h"

namespace zovovazi {

namespace {

constexpr std::size_t kDigestCharacters = 64;

std::string lowerHex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace

std::optional<UpdateError> BundleUpdateInstaller::verifyDownload(const UpdateInstallRequest& request) {
    const std::string& expected = request.manifest.sha256;
    if (unicode::characterCount(expected) == kDigestCharacters &&
        lowerHex(cryptography_.sha256(request.download.archive)) != unicode::lowercased(expected)) {
        return UpdateError::update(UpdateErrorCode::digestMismatch);
    }
    if (!request.publicKey) {
        return UpdateError::signature("no update signing key is built in");
    }
    if (!request.download.signature) {
        return UpdateError::signature("the signature could not be downloaded");
    }
    if (!cryptography_.verifyEd25519(*request.publicKey, request.download.archive,
                                     *request.download.signature)) {
        return UpdateError::signature("the signature does not match the archive");
    }
    return std::nullopt;
}

UpdateOutcome<InstalledUpdate> BundleUpdateInstaller::install(const UpdateInstallRequest& request) {
    if (std::optional<UpdateError> refused = verifyDownload(request)) {
        return std::move(*refused);
    }
    const std::filesystem::path temporary =
        files_.temporaryRoot() / ("zovovazi_upd_" + Uuid::random().text());
    if (const std::error_code error = files_.makePrivateFolder(temporary)) {
        return UpdateError::system(error);
    }
    UpdateOutcome<InstalledUpdate> outcome = unpackAndPlace(request, temporary);
    files_.removeTree(temporary);
    return outcome;
}

UpdateOutcome<InstalledUpdate> BundleUpdateInstaller::unpackAndPlace(const UpdateInstallRequest& request,
                                                                     const std::filesystem::path& temporary) {
    const std::filesystem::path unpacked = temporary / "unpacked";
    const std::filesystem::path archive = temporary / "ZovovaziMac.zip";
    if (const std::error_code error = files_.makePrivateFolder(unpacked)) {
        return UpdateError::system(error);
    }
    if (const std::error_code error = files_.writeNewFile(archive, request.download.archive)) {
        return UpdateError::system(error);
    }
    if (extractor_.extractZip(archive, unpacked, kUpdateArchiveLimits) != ArchiveExtraction::extracted) {
        return UpdateError::update(UpdateErrorCode::unpackFailed);
    }
    const std::filesystem::path bundle = unpacked / kBundleName;
    if (!files_.isRealFolder(bundle)) {
        return UpdateError::update(UpdateErrorCode::bundleNotFound);
    }
    const std::optional<BundleInfo::Dictionary> info = readPropertyListDictionary(bundleInfoFile(bundle));
    if (!info || BundleInfo(*info).string(kBundleIdentifierKey) != kUpdateBundleIdentifier) {
        return UpdateError::update(UpdateErrorCode::unexpectedIdentifier);
    }
    if (currentMacBuildVersion(BundleInfo(*info)) <= request.runningBuild) {
        return UpdateError::update(UpdateErrorCode::notNewer);
    }

    const std::string& applications = request.applicationsFolder;
    UpdateTargetFacts facts{request.runningBundle, false, files_.isWritableFolder(applications),
                            applicationsBundlePath(applications)};
    if (request.runningBundle) {
        facts.runningFolderWritable =
            files_.isWritableFolder(std::filesystem::path(request.runningBundle->path).parent_path());
    }
    const std::filesystem::path target = chooseUpdateTarget(facts);

    const BundlePlacement placement = placeBundle(files_, bundle, target);
    switch (placement.failedStep) {
        case PlacementStep::none:
            return InstalledUpdate{target.string(), placement.executable.string()};
        case PlacementStep::executable:
            return UpdateError::update(UpdateErrorCode::bundleNotFound);
        case PlacementStep::copy:
        case PlacementStep::swap:
            break;
    }
    return UpdateError::system(placement.error);
}

}  // namespace zovovazi
