/*
 * Sets up HTTPS for tests: openssl child processes make a throwaway CA and a server certificate,
 * and a Python child process serves with them. The test and that process share a folder. Each
 * route change writes any body file first and then a new routes.json, so the routes never name a
 * body that isn't there yet. What the server received comes back through requests.log in the same
 * folder. The authority must be built before the server, which takes its certificate and key paths
 * in the constructor.
 */
#include "tests/support/HttpsTestServer.h"

#include <filesystem>
#include <fstream>

namespace zovovazi::testing {

namespace {

// Only a process that started and then exited with 0 counts as success; wait() blocks until
// openssl is done, so its output files can be read by the next command.
bool runOpenSsl(const std::vector<std::string>& arguments) {
    ChildProcess openssl("/usr/bin/openssl", arguments);
    return openssl.isRunning() && openssl.wait() == 0;
}

void writeFile(const std::string& path, const std::string& contents) {
    // The stream is a temporary, closed at the end of this statement, so the contents are on disk
    // before a caller starts a process on the file or renames it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string caKey = folder + "/ca.key";
    const std::string request = folder + "/server.csr";
    const std::string extensions = folder + "/server.ext";
    const std::string ca = folder + "/ca.pem";
    const std::string key = folder + "/server.key";
    const std::string certificate = folder + "/server.pem";
    writeFile(extensions,
              "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    // The order matters: the CA key and certificate come first, then the server key and its
    // request, then the signing that reads them. The && stops at the first command that fails.
    const bool made =
        runOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", caKey, "-out", ca, "-days", "2", "-subj", "/CN=Zovovazi Test CA", "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"}) &&
        runOpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    key, "-out", request, "-subj", "/CN=127.0.0.1"}) &&
        runOpenSsl({"x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out",
                    certificate, "-days", "2", "-extfile", extensions});
    // The three paths are set together or not at all, so an empty one means the whole set is
    // unusable.
    if (made) {
        caFile_ = ca;
        certificateFile_ = certificate;
        keyFile_ = key;
    }
}

HttpsTestServer::HttpsTestServer(const std::string& folder, const TestCertificateAuthority& authority)
    : folder_(folder) {
    std::filesystem::create_directories(folder_);
    // Written before the process starts, so that it finds a routes.json, holding an empty object,
    // from the beginning.
    writeRoutes();
    // The Debian interpreter, whatever python3 comes first on the PATH.
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{ZOVOVAZI_HTTPS_TEST_SERVER, folder_, authority.certificateFile(),
                                 authority.keyFile()},
        ChildProcess::Output::pipe);
    // The server reports its port on its first line: "PORT 45123" gives substr(5) = "45123" and
    // port_ 45123. After ten seconds without a line, or with a different one, port_ stays 0 and
    // isRunning() is false.
    const std::optional<std::string> line = process_->readLine(10'000);
    if (line && line->starts_with("PORT ")) {
        port_ = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
    }
}

std::string HttpsTestServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpsTestServer::url(const std::string& path) const {
    return "https://" + host() + path;
}

void HttpsTestServer::route(const std::string& path, const std::string& kind, const std::string& body,
                            const std::string& location) {
    nlohmann::json entry{{"kind", kind}};
    if (kind == "redirect") {
        entry["location"] = location;
    } else {
        // Every body gets a new file name, "body-1", then "body-2", so serving a path again leaves
        // the file named by the current routes.json untouched until the new routes replace it.
        const std::string name = "body-" + std::to_string(++bodies_);
        writeFile(folder_ + "/" + name, body);
        entry["body"] = name;
    }
    routes_[path] = std::move(entry);
    writeRoutes();
}

void HttpsTestServer::serve(const std::string& path, const std::string& body) {
    route(path, "file", body, {});
}

void HttpsTestServer::serveUnsized(const std::string& path, const std::string& body) {
    route(path, "unsized", body, {});
}

void HttpsTestServer::serveShort(const std::string& path, const std::string& body) {
    route(path, "short", body, {});
}

void HttpsTestServer::redirect(const std::string& path, const std::string& location) {
    route(path, "redirect", {}, location);
}

void HttpsTestServer::remove(const std::string& path) {
    // Erasing a path that has no route changes nothing, and the body file of a removed route stays
    // in the folder.
    routes_.erase(path);
    writeRoutes();
}

void HttpsTestServer::writeRoutes() const {
    // Replaced in one step: a request never reads half a file.
    const std::string staged = folder_ + "/routes.json.new";
    writeFile(staged, routes_.dump());
    // The staged file lies in the same folder because a rename can't cross file systems.
    std::filesystem::rename(staged, folder_ + "/routes.json");
}

std::vector<std::pair<std::string, std::string>> HttpsTestServer::requests() const {
    std::vector<std::pair<std::string, std::string>> result;
    std::ifstream log(folder_ + "/requests.log");
    std::string line;
    while (std::getline(log, line)) {
        const std::size_t tab = line.find('\t');
        // A line "/a<tab>curl" becomes {"/a", "curl"}. Without a tab, find() gives npos, so the
        // whole line is the path and the agent is empty. A log that does not exist yet gives an
        // empty list.
        result.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return result;
}

}  // namespace zovovazi::testing
