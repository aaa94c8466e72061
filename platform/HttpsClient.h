#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace zovovazi {

// One GET request over HTTPS. Nothing but https is spoken, also after a redirect; the server's certificate
// and host name are verified.
struct HttpsRequest {
    std::string url;
    std::string userAgent;
    // A body that grows beyond this many bytes ends the transfer, whether or not its size was announced.
    std::size_t maxBodyBytes = 0;
    // The connection must be made, and then some bytes must arrive, within this many seconds.
    double idleTimeoutSeconds = 0;
    // The whole transfer, redirects included, ends after this many seconds.
    double totalTimeoutSeconds = 0;
};

enum class HttpsFailureKind {
    badUrl,          // no URL that can be requested
    unsupportedUrl,  // a scheme other than https, also as a redirect's target
    cannotFindHost,
    cannotConnect,
    timedOut,
    connectionLost,   // the body ended before its announced end
    untrustedServer,  // the certificate or host name did not verify
    secureConnectionFailed,
    tooManyRedirects,
    tooLarge,  // the body exceeded maxBodyBytes
    other,
};

struct HttpsFailure {
    HttpsFailureKind kind = HttpsFailureKind::other;
    // What the transport said, for the user.
    std::string detail;
};

// The response, or why there is none. Any HTTP status is a response.
struct HttpsResponse {
    std::optional<HttpsFailure> failure;
    long status = 0;
    Bytes body;
};

// Sends requests and waits for their answers on the calling thread: callers run it on a work queue. Safe to
// use from several threads at once.
class HttpsClient {
  public:
    virtual ~HttpsClient() = default;
    virtual HttpsResponse get(const HttpsRequest& request) = 0;
};

}  // namespace zovovazi
