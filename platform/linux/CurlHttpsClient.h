#pragma once

#include <string>

#include "platform/HttpsClient.h"

namespace zovovazi {

// HTTPS through libcurl: https alone, also for redirects (at most 5), with the peer's certificate and host
// name verified against the CA file, or the system's trust store when none is given.
class CurlHttpsClient final : public HttpsClient {
  public:
    // Sets the library up for the process; once, before any other thread uses it.
    static void initializeLibrary();

    explicit CurlHttpsClient(std::string caFile = {});

    HttpsResponse get(const HttpsRequest& request) override;

  private:
    std::string caFile_;
};

}  // namespace zovovazi
