#include "update/UpdateError.h"

namespace zovovazi {

namespace {

std::string_view urlMessage(UrlErrorCode code) {
    switch (code) {
        case UrlErrorCode::badURL:
            return "The update address is not a valid https address.";
        case UrlErrorCode::timedOut:
            return "The update server did not answer in time.";
        case UrlErrorCode::unsupportedURL:
            return "The update server pointed to an address that is not https.";
        case UrlErrorCode::cannotFindHost:
            return "The update server's name could not be resolved.";
        case UrlErrorCode::cannotConnectToHost:
            return "No connection to the update server could be made.";
        case UrlErrorCode::networkConnectionLost:
            return "The connection to the update server broke off.";
        case UrlErrorCode::httpTooManyRedirects:
            return "The update server redirected too many times.";
        case UrlErrorCode::badServerResponse:
            return "The update server answered with an error.";
        case UrlErrorCode::cannotParseResponse:
            return "The update information could not be read.";
        case UrlErrorCode::dataLengthExceedsMaximum:
            return "The update server sent more than an update may hold.";
        case UrlErrorCode::secureConnectionFailed:
            return "A secure connection to the update server could not be made.";
        case UrlErrorCode::serverCertificateUntrusted:
            return "The update server's certificate is not trusted.";
        case UrlErrorCode::unknown:
            break;
    }
    return "The update server could not be reached.";
}

std::string_view updateMessage(UpdateErrorCode code) {
    switch (code) {
        case UpdateErrorCode::digestMismatch:
            return "Downloaded update archive SHA-256 mismatch.";
        case UpdateErrorCode::unpackFailed:
            return "Failed to unpack ZovovaziMac.zip.";
        case UpdateErrorCode::bundleNotFound:
            return "ZovovaziMac.app was not found inside update archive.";
        case UpdateErrorCode::unexpectedIdentifier:
            return "Unexpected bundle identifier in update package.";
        case UpdateErrorCode::signatureRejected:
            return "Code signature verification failed: ";
        case UpdateErrorCode::notNewer:
            return "Update package is not newer than the installed build.";
    }
    return "";
}

}  // namespace

UpdateError UpdateError::url(UrlErrorCode code, std::string_view detail) {
    std::string message(urlMessage(code));
    if (!detail.empty()) {
        message += " (" + std::string(detail) + ")";
    }
    return UpdateError{std::string(kUrlErrorDomain), static_cast<std::int64_t>(code), std::move(message)};
}

UpdateError UpdateError::update(UpdateErrorCode code) {
    return UpdateError{std::string(kUpdateErrorDomain), static_cast<std::int64_t>(code),
                       std::string(updateMessage(code))};
}

UpdateError UpdateError::signature(std::string_view reason) {
    UpdateError error = update(UpdateErrorCode::signatureRejected);
    error.message += reason;
    return error;
}

UpdateError UpdateError::system(std::error_code error) {
    return UpdateError{std::string(kSystemErrorDomain), error.value(), error.message()};
}

bool UpdateError::is(UrlErrorCode other) const {
    return domain == kUrlErrorDomain && code == static_cast<std::int64_t>(other);
}

bool UpdateError::is(UpdateErrorCode other) const {
    return domain == kUpdateErrorDomain && code == static_cast<std::int64_t>(other);
}

}  // namespace zovovazi
