#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/Ipv4Sockets.h"
#include "platform/linux/CurlHttpsClient.h"
#include "platform/linux/LibarchiveZipExtractor.h"
#include "platform/linux/LinuxBundleFiles.h"
#include "platform/linux/OpenSslCryptography.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/RelaunchProcesses.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UpdateBundles.h"
#include "tests/support/UpdateSigningKey.h"

namespace zovovazi::testing {
namespace {

constexpr const char* kRunningBuild = "50";
// Blanks, quotes and a command substitution: the relaunch must hand the path over as it is.
constexpr const char* kApplicationsFolderName = "Apps with 'quotes' \"and\" $(touch pwned) & more";

std::string hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// A plain TCP listener on 127.0.0.1 that must see no connection.
class PlainListener {
  public:
    PlainListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        port_ = boundPort(fd_);
    }
    ~PlainListener() { ::close(fd_); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Whether a connection waits; checked once the request it would come from has ended.
    bool sawConnection() const {
        const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            ::close(accepted);
            return true;
        }
        return false;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class UpdateInstallationIntegrationTest : public ::testing::Test {
  public:
    // Public: the table's arrangements change the fixture.
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        ASSERT_FALSE(authority.certificateFile().empty());
        ASSERT_FALSE(otherAuthority.certificateFile().empty());
        ASSERT_TRUE(server.isRunning());
        std::filesystem::create_directories(temporary);
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(outside);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        CurlHttpsClient::initializeLibrary();
        writeEntries(applications, bundleEntries(BundleDescription{
                                       .version = "1.0.1", .build = kRunningBuild, .resource = "old"}));
        publish(bundleEntries(BundleDescription{}));
    }

    // Serves the archive of these entries with its signature and returns the manifest that offers it.
    void publish(const std::vector<ZipEntry>& entries) {
        archive = makeZipArchive(entries);
        server.serve("/ZovovaziMac.zip", textOf(archive));
        server.serve("/ZovovaziMac.zip.sig", textOf(key.sign(archive)));
        manifest = MacRemoteUpdateManifest{"2.0",
                                           60,
                                           1,
                                           server.url("/ZovovaziMac.dmg"),
                                           server.url("/ZovovaziMac.zip"),
                                           hex(cryptography.sha256(archive)),
                                           ""};
    }

    // A receiver on the real installation, not yet started.
    std::unique_ptr<ReceiverHarness> prepareReceiver() {
        auto h = std::make_unique<ReceiverHarness>();
        h->bundleInfo =
            BundleInfo(BundleInfo::Dictionary{{"CFBundleVersion", std::string(kRunningBuild)},
                                              {"CFBundleShortVersionString", std::string("1.0.1")},
                                              {"CFBundleIdentifier", std::string("net.zovovazi.mac")}});
        h->httpsService = &https;
        h->installerService = &installer;
        h->bundleFilesService = &files;
        h->launcherService = &launcher;
        h->updateConfiguration = UpdateConfiguration{server.host(), key.publicKey()};
        h->runningBundle = RunningBundleLocation{installedBundle(), false};
        h->applicationsFolder = applications;
        h->processIdentifier = standIn.pid();
        return h;
    }

    void install(ReceiverHarness& h) {
        h.receiver().update.pendingUpdateManifest = manifest;
        h.receiver().installPendingUpdateOneClick();
        h.runUntilSettled();
    }

    std::string installedBundle() const { return applications + "/ZovovaziMac.app"; }

    // What the harness itself keeps in the temporary folder: the recorder's base folder.
    static std::vector<std::string> harnessFolders(const ReceiverHarness& h) {
        return {std::filesystem::path(h.recordings.path()).filename().string()};
    }

    TemporaryDirectory root;
    const std::string temporary = root.path() + "/tmp";
    const std::string applications = root.path() + "/" + kApplicationsFolderName;
    const std::string outside = root.path() + "/outside";
    TestCertificateAuthority authority{root.path() + "/ca"};
    TestCertificateAuthority otherAuthority{root.path() + "/other-ca"};
    HttpsTestServer server{root.path() + "/www", authority};
    PlainListener plain;
    UpdateSigningKey key;
    UpdateSigningKey otherKey;
    CurlHttpsClient https{authority.caFile()};
    CurlHttpsClient untrustingHttps{otherAuthority.caFile()};
    OpenSslCryptography cryptography;
    LibarchiveZipExtractor extractor;
    LinuxBundleFiles files;
    BundleUpdateInstaller installer{cryptography, extractor, files};
    RecordingLauncher launcher;
    // The old process the relaunch waits for.
    ChildProcess standIn{"/bin/sleep", {"600"}};
    Bytes archive;
    MacRemoteUpdateManifest manifest;
};

TEST_F(UpdateInstallationIntegrationTest, RefusedUpdatesLeaveTheInstalledBundleAsItWas) {
    const std::string escapedParent = root.path() + "/escaped-parent";
    const std::string escapedAbsolute = root.path() + "/escaped-absolute";
    enum class Start { install, check };
    struct Refusal {
        const char* name;
        std::function<void(UpdateInstallationIntegrationTest&, ReceiverHarness&)> arrange;
        std::string message;  // how the error's message begins
        Start start = Start::install;
    };
    const auto withEntry = [](ZipEntry extra) {
        return [extra](UpdateInstallationIntegrationTest& t, ReceiverHarness&) {
            std::vector<ZipEntry> entries = bundleEntries(BundleDescription{});
            entries.push_back(extra);
            t.publish(entries);
        };
    };
    const std::string oversized =
        "{\"version\":\"2.0\",\"build\":60,\"releaseNotes\":\"" + std::string(kMaxManifestBytes, 'x') + "\"}";
    const Refusal refusals[] = {
        {"digest mismatch", [](auto& t, auto&) { t.manifest.sha256 = std::string(64, 'a'); },
         UpdateError::update(UpdateErrorCode::digestMismatch).message},
        {"no bundle", [](auto& t, auto&) { t.publish(bundleEntries(BundleDescription{}, "Other.app")); },
         UpdateError::update(UpdateErrorCode::bundleNotFound).message},
        {"other identifier",
         [](auto& t, auto&) {
             t.publish(bundleEntries(BundleDescription{.identifier = "com.example.other"}));
         },
         UpdateError::update(UpdateErrorCode::unexpectedIdentifier).message},
        {"entry in a parent folder", withEntry(ZipEntry::file("../../../escaped-parent", "x")),
         UpdateError::update(UpdateErrorCode::unpackFailed).message},
        {"absolute entry", withEntry(ZipEntry::file(escapedAbsolute, "x")),
         UpdateError::update(UpdateErrorCode::unpackFailed).message},
        {"link outwards, then a file through it",
         [](auto& t, auto&) {
             std::vector<ZipEntry> entries = bundleEntries(BundleDescription{});
             entries.push_back(ZipEntry::link("ZovovaziMac.app/Contents/out", "../../../../../outside"));
             entries.push_back(ZipEntry::file("ZovovaziMac.app/Contents/out/payload", "x"));
             t.publish(entries);
         },
         UpdateError::update(UpdateErrorCode::unpackFailed).message},
        {"older build", [](auto& t, auto&) { t.publish(bundleEntries(BundleDescription{.build = "49"})); },
         UpdateError::update(UpdateErrorCode::notNewer).message},
        {"bad signature",
         [](auto& t, auto&) { t.server.serve("/ZovovaziMac.zip.sig", textOf(t.otherKey.sign(t.archive))); },
         "Code signature verification failed: the signature does not match the archive"},
        {"missing signature", [](auto& t, auto&) { t.server.remove("/ZovovaziMac.zip.sig"); },
         "Code signature verification failed: the signature could not be downloaded"},
        {"no key", [](auto&, auto& h) { h.updateConfiguration.publicKey.reset(); },
         "Code signature verification failed: no update signing key is built in"},
        {"http archive address", [](auto& t, auto&) { t.manifest.zipURL = t.plain.url("/ZovovaziMac.zip"); },
         UpdateError::url(UrlErrorCode::badURL).message},
        {"redirect to http",
         [](auto& t, auto&) { t.server.redirect("/ZovovaziMac.zip", t.plain.url("/ZovovaziMac.zip")); },
         UpdateError::url(UrlErrorCode::unsupportedURL).message},
        {"untrusted certificate", [](auto& t, auto& h) { h.httpsService = &t.untrustingHttps; },
         UpdateError::url(UrlErrorCode::serverCertificateUntrusted).message},
        {"short body", [](auto& t, auto&) { t.server.serveShort("/ZovovaziMac.zip", textOf(t.archive)); },
         UpdateError::url(UrlErrorCode::networkConnectionLost).message},
        {"oversized manifest", [&](auto& t, auto&) { t.server.serve("/version.json", oversized); },
         "Update Check Failed: " + UpdateError::url(UrlErrorCode::dataLengthExceedsMaximum).message,
         Start::check},
        {"oversized manifest without a length",
         [&](auto& t, auto&) { t.server.serveUnsized("/version.json", oversized); },
         "Update Check Failed: " + UpdateError::url(UrlErrorCode::dataLengthExceedsMaximum).message,
         Start::check},
    };
    const FileTree installed = snapshotTree(applications);
    ASSERT_FALSE(installed.empty());
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        publish(bundleEntries(BundleDescription{}));
        server.remove("/version.json");
        const std::unique_ptr<ReceiverHarness> h = prepareReceiver();
        refusal.arrange(*this, *h);
        h->start();
        if (refusal.start == Start::install) {
            install(*h);
            EXPECT_EQ(h->receiver().published().lastAction, "Update failed \u2014 click to retry");
            ASSERT_EQ(h->alerts.alerts.size(), 1u);
            EXPECT_EQ(h->alerts.alerts[0].messageText, "Automatic Update Could Not Complete");
            EXPECT_TRUE(h->alerts.alerts[0].informativeText.starts_with(refusal.message))
                << h->alerts.alerts[0].informativeText;
        } else {
            h->receiver().checkForUpdates();
            h->runUntilSettled();
            EXPECT_TRUE(h->receiver().published().lastAction.starts_with(refusal.message))
                << h->receiver().published().lastAction;
            EXPECT_TRUE(h->alerts.alerts.empty());
        }
        EXPECT_FALSE(h->receiver().published().isInstallingUpdate);
        EXPECT_TRUE(h->receiver().published().isReceiverEnabled);
        EXPECT_EQ(h->terminateCount, 0);
        EXPECT_TRUE(launcher.launched.empty());
        // The installed bundle byte for byte, and no staged copy beside it.
        EXPECT_EQ(snapshotTree(applications), installed);
        EXPECT_EQ(folderNames(temporary), harnessFolders(*h));
        EXPECT_TRUE(folderNames(outside).empty());
        EXPECT_FALSE(std::filesystem::exists(escapedParent));
        EXPECT_FALSE(std::filesystem::exists(escapedAbsolute));
        EXPECT_FALSE(plain.sawConnection());
    }
}

TEST_F(UpdateInstallationIntegrationTest, ACheckedUpdateReplacesTheBundleAndStartsOnceTheOldProcessHasGone) {
    // The archive and its signature at the default address on the update server.
    server.serve("/version.json", R"({"version":"2.0","build":60,"sha256":")" + manifest.sha256 + R"("})");
    const std::unique_ptr<ReceiverHarness> h = prepareReceiver();
    h->start();
    h->receiver().checkForUpdates();
    h->runUntilSettled();
    ASSERT_EQ(h->alerts.alerts.size(), 1u);
    EXPECT_EQ(h->alerts.alerts[0].messageText, "ZovovaziMac v2.0 is Available");
    h->alerts.choose(0);
    h->runUntilSettled();

    EXPECT_EQ(h->terminateCount, 1);
    EXPECT_FALSE(h->receiver().published().isReceiverEnabled);
    EXPECT_EQ(h->alerts.alerts.size(), 1u);
    const std::string expected = root.path() + "/expected";
    writeEntries(expected, bundleEntries(BundleDescription{}));
    EXPECT_EQ(snapshotTree(applications), snapshotTree(expected));
    EXPECT_EQ(folderNames(temporary), harnessFolders(*h));
    const std::vector<std::pair<std::string, std::string>> requests{
        {"/version.json", "ZovovaziMac/50 (Proto/1)"},
        {"/ZovovaziMac.zip", "ZovovaziMac/50"},
        {"/ZovovaziMac.zip.sig", "ZovovaziMac/50"},
    };
    EXPECT_EQ(server.requests(), requests);

    ASSERT_EQ(launcher.launched.size(), 1u);
    const pid_t relaunch = launcher.launched[0];
    const std::string executable = installedBundle() + "/Contents/MacOS/zovovazi-receiver";
    const std::string marker = executable + ".started";
    // While the old process lives, the relaunch probes it and sleeps between probes.
    ASSERT_TRUE(waitFor([&] { return hasChildProcess(relaunch); }));
    EXPECT_FALSE(std::filesystem::exists(marker));
    ASSERT_TRUE(standIn.terminate(5000));
    EXPECT_TRUE(waitFor([&] { return readWholeFile(marker) == executable; })) << readWholeFile(marker);
    int status = -1;
    EXPECT_EQ(::waitpid(relaunch, &status, 0), relaunch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace zovovazi::testing
