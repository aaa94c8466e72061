#include "update/UpdateRequests.h"

#include "platform/NumberParsing.h"

namespace zovovazi {

namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::string_view kUserAgentProduct = "ZovovaziMac/";
constexpr int kUpdateProtocolVersion = 1;

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
}

bool isUsableHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        if (!isHostCharacter(c)) {
            return false;
        }
    }
    return true;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSuccessStatus(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

std::optional<Ed25519PublicKey> parseUpdatePublicKey(std::string_view hex) {
    Ed25519PublicKey key{};
    if (hex.size() != key.size() * 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = numbers::hexDigitValue(hex[2 * i]);
        const int low = numbers::hexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

bool isHttpsURL(std::string_view text) {
    if (text.size() <= kHttpsPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kHttpsPrefix.size(); ++i) {
        if (asciiLower(text[i]) != kHttpsPrefix[i]) {
            return false;
        }
    }
    for (const char c : text) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    const std::string_view rest = text.substr(kHttpsPrefix.size());
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    return authorityEnd != 0;
}

std::string manifestURL(std::string_view host) {
    return std::string(kHttpsPrefix) + std::string(host) + "/version.json";
}

std::string defaultDiskImageURL(std::string_view host) {
    return std::string(kHttpsPrefix) + std::string(host) + "/ZovovaziMac.dmg";
}

std::string defaultArchiveURL(std::string_view host) {
    return std::string(kHttpsPrefix) + std::string(host) + "/ZovovaziMac.zip";
}

std::string signatureURL(std::string_view archiveURL) {
    return std::string(archiveURL) + ".sig";
}

std::string manifestUserAgent(std::int64_t build) {
    return archiveUserAgent(build) + " (Proto/" + std::to_string(kUpdateProtocolVersion) + ")";
}

std::string archiveUserAgent(std::int64_t build) {
    return std::string(kUserAgentProduct) + std::to_string(build);
}

UpdateError urlErrorOf(const HttpsFailure& failure) {
    switch (failure.kind) {
        case HttpsFailureKind::badUrl:
            return UpdateError::url(UrlErrorCode::badURL, failure.detail);
        case HttpsFailureKind::unsupportedUrl:
            return UpdateError::url(UrlErrorCode::unsupportedURL, failure.detail);
        case HttpsFailureKind::cannotFindHost:
            return UpdateError::url(UrlErrorCode::cannotFindHost, failure.detail);
        case HttpsFailureKind::cannotConnect:
            return UpdateError::url(UrlErrorCode::cannotConnectToHost, failure.detail);
        case HttpsFailureKind::timedOut:
            return UpdateError::url(UrlErrorCode::timedOut, failure.detail);
        case HttpsFailureKind::connectionLost:
            return UpdateError::url(UrlErrorCode::networkConnectionLost, failure.detail);
        case HttpsFailureKind::untrustedServer:
            return UpdateError::url(UrlErrorCode::serverCertificateUntrusted, failure.detail);
        case HttpsFailureKind::secureConnectionFailed:
            return UpdateError::url(UrlErrorCode::secureConnectionFailed, failure.detail);
        case HttpsFailureKind::tooManyRedirects:
            return UpdateError::url(UrlErrorCode::httpTooManyRedirects, failure.detail);
        case HttpsFailureKind::tooLarge:
            return UpdateError::url(UrlErrorCode::dataLengthExceedsMaximum, failure.detail);
        case HttpsFailureKind::other:
            break;
    }
    return UpdateError::url(UrlErrorCode::unknown, failure.detail);
}

UpdateOutcome<MacRemoteUpdateManifest> fetchRemoteUpdateManifest(HttpsClient& client, std::string_view host,
                                                                 std::int64_t runningBuild) {
    const std::string url = manifestURL(host);
    if (!isUsableHost(host) || !isHttpsURL(url)) {
        return UpdateError::url(UrlErrorCode::badURL);
    }
    const HttpsResponse response =
        client.get(HttpsRequest{url, manifestUserAgent(runningBuild), kMaxManifestBytes,
                                kManifestIdleTimeoutSeconds, kManifestTotalTimeoutSeconds});
    if (response.failure) {
        return urlErrorOf(*response.failure);
    }
    if (!isSuccessStatus(response.status)) {
        return UpdateError::url(UrlErrorCode::badServerResponse, "HTTP " + std::to_string(response.status));
    }
    std::optional<MacRemoteUpdateManifest> manifest = MacRemoteUpdateManifest::parse(
        std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()), host);
    if (!manifest) {
        return UpdateError::url(UrlErrorCode::cannotParseResponse);
    }
    return std::move(*manifest);
}

UpdateOutcome<DownloadedUpdate> downloadUpdateArchive(HttpsClient& client, const std::string& archiveURL,
                                                      std::int64_t runningBuild) {
    if (!isHttpsURL(archiveURL)) {
        return UpdateError::url(UrlErrorCode::badURL);
    }
    const std::string userAgent = archiveUserAgent(runningBuild);
    HttpsResponse archive = client.get(HttpsRequest{archiveURL, userAgent, kMaxArchiveBytes,
                                                    kArchiveIdleTimeoutSeconds, kArchiveTotalTimeoutSeconds});
    if (archive.failure) {
        return urlErrorOf(*archive.failure);
    }
    if (!isSuccessStatus(archive.status)) {
        return UpdateError::url(UrlErrorCode::badServerResponse, "HTTP " + std::to_string(archive.status));
    }
    DownloadedUpdate downloaded{std::move(archive.body), std::nullopt};
    HttpsResponse signature =
        client.get(HttpsRequest{signatureURL(archiveURL), userAgent, kMaxSignatureBytes,
                                kArchiveIdleTimeoutSeconds, kSignatureTotalTimeoutSeconds});
    if (!signature.failure && isSuccessStatus(signature.status)) {
        downloaded.signature = std::move(signature.body);
    }
    return downloaded;
}

}  // namespace zovovazi
