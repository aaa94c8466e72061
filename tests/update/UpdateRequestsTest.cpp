/*
 * Checks how the updater talks to its server: which addresses and keys it accepts, what each
 * request carries, and how a failed answer is turned into an error. A fake client takes the
 * network's place: a test stores responses by address, runs the fetch or download, then looks at
 * the outcome and at the requests the client recorded. Several tests count those requests, to show
 * that a bad address is refused before anything is sent.
 */
#include <gtest/gtest.h>

#include "update/UpdateRequests.h"
#include "tests/support/FakeSelfUpdateServices.h"

namespace zovovazi::testing {
namespace {

// The smallest manifest that parses: the addresses, hash and notes are left to their defaults.
constexpr std::string_view kManifest = R"({"version":"2.0","build":60})";

TEST(UpdateRequestsTest, OnlyAbsoluteHttpsAddressesWithAHostAreHttps) {
    // The scheme may be in capitals and the host may be an IP address. Blanks, line breaks and
    // non-ASCII bytes are refused wherever they stand, even a single leading blank, since nothing
    // is trimmed here.
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.test/ZovovaziMac.zip", true},
        {"HTTPS://updates.test:8443/a?b#c", true},
        {"https://127.0.0.1:443", true},
        {"http://updates.test/ZovovaziMac.zip", false},
        {"file:///etc/passwd", false},
        {"ftp://updates.test/a", false},
        {"https:///path", false},
        {"https://", false},
        {"https://up dates.test/a", false},
        {"https://updates.test/a\nb", false},
        {"https://updat\xc3\xa9s.test/a", false},
        {" https://updates.test/a", false},
        {"", false},
    };
    for (const auto& [url, https] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(isHttpsURL(url), https);
    }
}

TEST(UpdateRequestsTest, ThePublicKeyIsExactly64HexadecimalDigits) {
    // 32 digits in lower case, then 32 in capitals, so both spellings are covered. Two digits make
    // a byte: byte 16 is the first of the second half, "FF".
    const std::string key = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
    const std::optional<Ed25519PublicKey> parsed = parseUpdatePublicKey(key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)[0], 0x00);
    EXPECT_EQ((*parsed)[1], 0x11);
    EXPECT_EQ((*parsed)[16], 0xFF);
    EXPECT_EQ((*parsed)[31], 0x00);
    EXPECT_FALSE(parseUpdatePublicKey(""));
    // One digit too few, one too many, and the right length with a character that is no
    // hexadecimal digit.
    EXPECT_FALSE(parseUpdatePublicKey(key.substr(1)));
    EXPECT_FALSE(parseUpdatePublicKey(key + "0"));
    EXPECT_FALSE(parseUpdatePublicKey("g" + key.substr(1)));
}

TEST(UpdateRequestsTest, TheManifestRequestNamesTheBuildAndTheProtocolWithinItsBounds) {
    FakeHttpsClient client;
    client.serve("https://updates.test:8443/version.json", kManifest);
    const UpdateOutcome<MacRemoteUpdateManifest> outcome =
        fetchRemoteUpdateManifest(client, "updates.test:8443", 57);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().build, 60);
    // The manifest names no archive, so the address is made from the host that was asked, port
    // included.
    EXPECT_EQ(outcome.value().zipURL, "https://updates.test:8443/ZovovaziMac.zip");
    ASSERT_EQ(client.requests().size(), 1u);
    const HttpsRequest request = client.requests()[0];
    // 57 is the build passed in by the caller, not the 60 that the manifest offers.
    EXPECT_EQ(request.userAgent, "ZovovaziMac/57 (Proto/1)");
    // 1 MiB is the most that a manifest may take.
    EXPECT_EQ(request.maxBodyBytes, 1024u * 1024u);
    EXPECT_EQ(request.idleTimeoutSeconds, 8);
    EXPECT_EQ(request.totalTimeoutSeconds, 60);
}

TEST(UpdateRequestsTest, EachFailureOfTheManifestRequestIsItsUrlError) {
    // Three kinds of failure: a host that gives no usable address, an answer that came but cannot
    // be used, and a transport failure. The empty braces at the start of a response mean that the
    // transport did not fail. The 404 and 199 rows carry a valid manifest, so the status alone
    // must refuse them.
    const struct {
        const char* name;
        std::string host;
        HttpsResponse response;
        UrlErrorCode code;
    } cases[] = {
        {"no host", "", {}, UrlErrorCode::badURL},
        {"host with a path", "updates.test/x", {}, UrlErrorCode::badURL},
        {"status 404", "updates.test", HttpsResponse{{}, 404, bytesOf(kManifest)},
         UrlErrorCode::badServerResponse},
        {"status 199", "updates.test", HttpsResponse{{}, 199, bytesOf(kManifest)},
         UrlErrorCode::badServerResponse},
        {"no manifest", "updates.test", HttpsResponse{{}, 200, bytesOf("{}")},
         UrlErrorCode::cannotParseResponse},
        {"time-out", "updates.test", HttpsResponse{HttpsFailure{HttpsFailureKind::timedOut, "slow"}, 0, {}},
         UrlErrorCode::timedOut},
        {"too large", "updates.test", HttpsResponse{HttpsFailure{HttpsFailureKind::tooLarge, ""}, 0, {}},
         UrlErrorCode::dataLengthExceedsMaximum},
        {"untrusted", "updates.test",
         HttpsResponse{HttpsFailure{HttpsFailureKind::untrustedServer, "bad"}, 0, {}},
         UrlErrorCode::serverCertificateUntrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpsClient client;
        // Stored under the address that the fetch is expected to ask for, built by the same
        // function.
        client.responses[manifestURL(c.host)] = c.response;
        const UpdateOutcome<MacRemoteUpdateManifest> outcome = fetchRemoteUpdateManifest(client, c.host, 50);
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().is(c.code)) << outcome.error().message;
        // With a bad address no request may go out; in the other cases one must have been made.
        EXPECT_EQ(client.requests().empty(), c.code == UrlErrorCode::badURL);
    }
    // The transport's words follow the message.
    EXPECT_EQ(urlErrorOf(HttpsFailure{HttpsFailureKind::timedOut, "after 8 s"}).message,
              "The update server did not answer in time. (after 8 s)");
}

TEST(UpdateRequestsTest, TheDownloadTakesTheArchiveThenItsSignatureWithTheBuildAlone) {
    FakeHttpsClient client;
    client.serve("https://cdn.test/a.zip", "archive");
    client.serve("https://cdn.test/a.zip.sig", "signature");
    const UpdateOutcome<DownloadedUpdate> outcome =
        downloadUpdateArchive(client, "https://cdn.test/a.zip", 50);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(textOf(outcome.value().archive), "archive");
    ASSERT_TRUE(outcome.value().signature);
    EXPECT_EQ(textOf(*outcome.value().signature), "signature");
    const std::vector<HttpsRequest> requests = client.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The manifest request adds the protocol in brackets; the download sends the build only.
    EXPECT_EQ(requests[0].userAgent, "ZovovaziMac/50");
    // 256 MiB for the archive, against 1024 bytes for the signature further down.
    EXPECT_EQ(requests[0].maxBodyBytes, 256u * 1024u * 1024u);
    EXPECT_EQ(requests[0].idleTimeoutSeconds, 60);
    // 30 minutes in all, while the idle limit ends a stalled transfer after 60 seconds.
    EXPECT_EQ(requests[0].totalTimeoutSeconds, 30 * 60);
    // The signature's address is the archive's with ".sig" added, and it is asked for second.
    EXPECT_EQ(requests[1].url, "https://cdn.test/a.zip.sig");
    EXPECT_EQ(requests[1].userAgent, "ZovovaziMac/50");
    EXPECT_EQ(requests[1].maxBodyBytes, 1024u);
}

TEST(UpdateRequestsTest, AMissingSignatureIsLeftForTheInstallerAndAFailedArchiveEndsTheDownload) {
    FakeHttpsClient client;
    client.serve("https://cdn.test/a.zip", "archive");
    // The 404 comes with a body, which must not be taken for a signature.
    client.responses["https://cdn.test/a.zip.sig"] = HttpsResponse{{}, 404, bytesOf("not found")};
    UpdateOutcome<DownloadedUpdate> outcome = downloadUpdateArchive(client, "https://cdn.test/a.zip", 50);
    ASSERT_TRUE(outcome.ok());
    // The download still counts as a success; the empty signature tells the caller that none was
    // found.
    EXPECT_FALSE(outcome.value().signature);

    // Replaces the archive's earlier answer, so the same call now fails at its first step.
    client.responses["https://cdn.test/a.zip"] = HttpsResponse{{}, 500, {}};
    outcome = downloadUpdateArchive(client, "https://cdn.test/a.zip", 50);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().is(UrlErrorCode::badServerResponse));

    // The client keeps the requests of the calls above, so the count is compared with the one
    // before instead of with zero.
    const std::size_t before = client.requests().size();
    outcome = downloadUpdateArchive(client, "http://cdn.test/a.zip", 50);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().is(UrlErrorCode::badURL));
    EXPECT_EQ(client.requests().size(), before);
}

}  // namespace
}  // namespace zovovazi::testing
