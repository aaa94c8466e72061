#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace zovovazi {

inline constexpr std::string_view kUrlErrorDomain = "URLError";
inline constexpr std::string_view kUpdateErrorDomain = "ZovovaziMacUpdate";
inline constexpr std::string_view kSystemErrorDomain = "POSIX";

// Why a request for update information or an update archive failed.
enum class UrlErrorCode : std::int64_t {
    unknown = -1,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    badServerResponse = -1011,
    cannotParseResponse = -1017,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
};

// Why an update package was refused.
enum class UpdateErrorCode : std::int64_t {
    digestMismatch = 1001,
    unpackFailed = 1002,
    bundleNotFound = 1003,
    unexpectedIdentifier = 1004,
    signatureRejected = 1005,
    notNewer = 1006,
};

// An error of the updater: its domain, its code in that domain and the message the user reads.
struct UpdateError {
    std::string domain;
    std::int64_t code = 0;
    std::string message;

    // A request error; the transport's own words, when there are any, follow the message.
    static UpdateError url(UrlErrorCode code, std::string_view detail = {});
    static UpdateError update(UpdateErrorCode code);
    // Error 1005 with the reason after "Code signature verification failed: ".
    static UpdateError signature(std::string_view reason);
    // A file-system or launch error, with the system's words for it.
    static UpdateError system(std::error_code error);

    bool is(UrlErrorCode other) const;
    bool is(UpdateErrorCode other) const;

    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// Either a value or the error that kept it from being made.
template <typename T>
class UpdateOutcome {
  public:
    UpdateOutcome(T value) : value_(std::move(value)), ok_(true) {}
    UpdateOutcome(UpdateError error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    const T& value() const { return value_; }
    T& value() { return value_; }
    const UpdateError& error() const { return error_; }

  private:
    T value_{};
    UpdateError error_;
    bool ok_;
};

}  // namespace zovovazi
