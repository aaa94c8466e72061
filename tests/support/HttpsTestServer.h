#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"

namespace zovovazi::testing {

// A certificate authority made with openssl for one test, with a certificate it signed for 127.0.0.1.
class TestCertificateAuthority {
  public:
    // Makes the files in the folder; certificateFile() is empty when openssl failed.
    explicit TestCertificateAuthority(const std::string& folder);

    const std::string& caFile() const { return caFile_; }
    const std::string& certificateFile() const { return certificateFile_; }
    const std::string& keyFile() const { return keyFile_; }

  private:
    std::string caFile_;
    std::string certificateFile_;
    std::string keyFile_;
};

// tests/support/https-test-server.py on 127.0.0.1 with the authority's certificate, serving what the test
// puts in its folder.
class HttpsTestServer {
  public:
    HttpsTestServer(const std::string& folder, const TestCertificateAuthority& authority);

    bool isRunning() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string host() const;
    // "https://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;

    // The routes of the server; each takes effect with the next request.
    void serve(const std::string& path, const std::string& body);
    void serveUnsized(const std::string& path, const std::string& body);
    void serveShort(const std::string& path, const std::string& body);
    void redirect(const std::string& path, const std::string& location);
    void remove(const std::string& path);

    // The paths requested so far, in order, with their User-Agent.
    std::vector<std::pair<std::string, std::string>> requests() const;

  private:
    void route(const std::string& path, const std::string& kind, const std::string& body,
               const std::string& location);
    void writeRoutes() const;

    std::string folder_;
    nlohmann::json routes_ = nlohmann::json::object();
    int bodies_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t port_ = 0;
};

}  // namespace zovovazi::testing
